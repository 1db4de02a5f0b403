<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="ru_RU">
<context>
    <name>AboutBox</name>
    <message>
        <source>About KR52</source>
        <translation>About KR52</translation>
    </message>
    <message>
        <source>KR52</source>
        <translation>KR52</translation>
    </message>
    <message>
        <source>KR52 Version 1.0</source>
        <translation>KR52 Version 1.0</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>AlarmJournalDlg</name>
    <message>
        <source>Журнал аварий</source>
        <translation>Alarm journal</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Событие</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Авария</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Текст</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Файл журнала: нет</source>
        <translation>Journal file: none</translation>
    </message>
    <message>
        <source>Файл журнала: %1</source>
        <translation>Journal file: %1</translation>
    </message>
    <message>
        <source>Снята</source>
        <translation>Cleared</translation>
    </message>
    <message>
        <source>Квитирована</source>
        <translation>Acknowledged</translation>
    </message>
</context>
<context>
    <name>AlarmPanel</name>
    <message>
        <source>Аварии</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>Квитировать</source>
        <translation>Acknowledge</translation>
    </message>
    <message>
        <source>квитировать все показанные аварии</source>
        <translation>acknowledge all alarms shown</translation>
    </message>
    <message>
        <source>Звуковой сигнал</source>
        <translation>Audible alarm</translation>
    </message>
    <message>
        <source>зуммер блока при авариях</source>
        <translation>the box&apos;s buzzer on alarms</translation>
    </message>
    <message>
        <source>
Щелчок: журнал аварий</source>
        <translation>
Click: alarm journal</translation>
    </message>
    <message>
        <source>, ещё %1</source>
        <translation>, %1 more</translation>
    </message>
</context>
<context>
    <name>AutoTuneButtons</name>
    <message>
        <source>Автонастройка...</source>
        <translation>Auto-tune...</translation>
    </message>
    <message>
        <source>Автонастройка</source>
        <translation>Auto-tune</translation>
    </message>
</context>
<context>
    <name>AutoTuneDlg</name>
    <message>
        <source>величина вышла за допустимую полосу</source>
        <translation>the value left the allowed band</translation>
    </message>
    <message>
        <source>истекло время</source>
        <translation>time ran out</translation>
    </message>
    <message>
        <source>контур выключен</source>
        <translation>the loop was switched off</translation>
    </message>
    <message>
        <source>мониторинг выключен</source>
        <translation>monitoring was switched off</translation>
    </message>
    <message>
        <source>Ошибка связи</source>
        <translation>Link error</translation>
    </message>
    <message>
        <source>Ошибка данных</source>
        <translation>Data error</translation>
    </message>
    <message>
        <source>прервано</source>
        <translation>aborted</translation>
    </message>
    <message>
        <source>окно закрыто</source>
        <translation>the window was closed</translation>
    </message>
    <message>
        <source>авария</source>
        <translation>alarm</translation>
    </message>
    <message>
        <source>авария: </source>
        <translation>alarm: </translation>
    </message>
    <message>
        <source>Автонастройка</source>
        <translation>Auto-tune</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Отказаться</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Полупериодов: %1   Ku: %2   Tu: %3 с   Время: %4:%5</source>
        <translation>Half-periods: %1   Ku: %2   Tu: %3 s   Time: %4:%5</translation>
    </message>
    <message>
        <source>Не запущена: </source>
        <translation>Not started: </translation>
    </message>
    <message>
        <source>Идёт эксперимент...</source>
        <translation>Experiment running...</translation>
    </message>
    <message>
        <source>Прервана: </source>
        <translation>Aborted: </translation>
    </message>
    <message>
        <source>
Коэффициенты не изменены.</source>
        <translation>
The coefficients are unchanged.</translation>
    </message>
    <message>
        <source>
Шум: %1   Зона: %2   Шаг: %3 %</source>
        <translation>
Noise: %1   Band: %2   Step: %3 %</translation>
    </message>
    <message>
        <source>ожидание установления…</source>
        <translation>waiting for the value to settle…</translation>
    </message>
    <message>
        <source>да</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>no</translation>
    </message>
    <message>
        <source>            Текущие   Предложенные
K_Prop   %1   %2
K_Int    %3   %4
K_Dif    %5   %6
Без накопления интеграла   %7   %8
Фильтр измерения, тактов   %9   %10</source>
        <translation>            Current   Proposed
K_Prop   %1   %2
K_Int    %3   %4
K_Dif    %5   %6
Anti-windup   %7   %8
Measurement filter, ticks   %9   %10</translation>
    </message>
    <message>
        <source>
Правило: </source>
        <translation>
Rule: </translation>
    </message>
    <message>
        <source>Правило:</source>
        <translation>Rule:</translation>
    </message>
    <message>
        <source>
Модель: K=%1 L=%2 с T=%3 с</source>
        <translation>
Model: K=%1 L=%2 s T=%3 s</translation>
    </message>
    <message>
        <source>
Шум за ожидание и реле: %1</source>
        <translation>
Noise over the wait and the relay: %1</translation>
    </message>
</context>
<context>
    <name>ChartWindow</name>
    <message>
        <source>Макс. TBak</source>
        <translation>Max. TBak</translation>
    </message>
    <message>
        <source>Макс. TDef</source>
        <translation>Max. TDef</translation>
    </message>
    <message>
        <source>Макс. TCol</source>
        <translation>Max. TCol</translation>
    </message>
    <message>
        <source>Уставка TBak</source>
        <translation>Setpoint TBak</translation>
    </message>
    <message>
        <source>Уставка TDef</source>
        <translation>Setpoint TDef</translation>
    </message>
    <message>
        <source>Уставка TCol</source>
        <translation>Setpoint TCol</translation>
    </message>
    <message>
        <source>Уставка TCol − TDef</source>
        <translation>Setpoint TCol − TDef</translation>
    </message>
    <message>
        <source>Уставка PBak</source>
        <translation>Setpoint PBak</translation>
    </message>
    <message>
        <source>KR52 — графики</source>
        <translation>KR52 — charts</translation>
    </message>
    <message>
        <source>15 мин</source>
        <translation>15 min</translation>
    </message>
    <message>
        <source>1 ч</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>4 ч</source>
        <translation>4 h</translation>
    </message>
    <message>
        <source>Всё</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Открыть журнал...</source>
        <translation>Open log...</translation>
    </message>
    <message>
        <source>Сохранить PNG...</source>
        <translation>Save PNG...</translation>
    </message>
    <message>
        <source>Экспорт...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>: в файле нет ни одного прогона (строки &quot;Start:&quot;)</source>
        <translation>: the file holds no run (no &quot;Start:&quot; line)</translation>
    </message>
    <message>
        <source>KR52 — прогоны</source>
        <translation>KR52 — runs</translation>
    </message>
    <message>
        <source>Прогон журнала:</source>
        <translation>Run of the log:</translation>
    </message>
    <message>
        <source>%1: прогона %2 нет (прогонов: %3)</source>
        <translation>%1: there is no run %2 (runs: %3)</translation>
    </message>
    <message>
        <source>прогон %1 из %2</source>
        <translation>run %1 of %2</translation>
    </message>
    <message>
        <source>время приблизительно (%1)</source>
        <translation>times approximate (%1)</translation>
    </message>
    <message>
        <source>стоп:</source>
        <translation>stop:</translation>
    </message>
    <message>
        <source>пропущено строк: %1</source>
        <translation>lines skipped: %1</translation>
    </message>
    <message>
        <source>Сохранить PNG</source>
        <translation>Save PNG</translation>
    </message>
    <message>
        <source>Не удалось записать %1</source>
        <translation>Could not write %1</translation>
    </message>
    <message>
        <source>Книга Excel (*.xlsx)</source>
        <translation>Excel workbook (*.xlsx)</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Открыть журнал</source>
        <translation>Open log</translation>
    </message>
    <message>
        <source>Текстовые файлы (*.txt);;Все файлы (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>PowBak (блок)</source>
        <translation>PowBak (box)</translation>
    </message>
    <message>
        <source>PowCol (блок)</source>
        <translation>PowCol (box)</translation>
    </message>
    <message>
        <source>(блок)</source>
        <translation>(box)</translation>
    </message>
</context>
<context>
    <name>CoreTexts</name>
    <message>
        <source>Отключен</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Остановлен</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>Запуск...</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>Ошибка связи</source>
        <translation>Link error</translation>
    </message>
    <message>
        <source>Ошибка данных</source>
        <translation>Data error</translation>
    </message>
    <message>
        <source>Тбака</source>
        <translation>T tank</translation>
    </message>
    <message>
        <source>Тдеф</source>
        <translation>T dephl.</translation>
    </message>
    <message>
        <source>Ткол</source>
        <translation>T column</translation>
    </message>
    <message>
        <source>Ошибка записи файла данных</source>
        <translation>Data log write error</translation>
    </message>
    <message>
        <source>Отключение не подтверждено</source>
        <translation>Switch-off not confirmed</translation>
    </message>
    <message>
        <source>активна</source>
        <translation>active</translation>
    </message>
    <message>
        <source>прошла, не квитирована</source>
        <translation>cleared, not acknowledged</translation>
    </message>
    <message>
        <source>квитирована</source>
        <translation>acknowledged</translation>
    </message>
    <message>
        <source>Аварий нет</source>
        <translation>No alarms</translation>
    </message>
    <message>
        <source>нагреватель</source>
        <translation>heater</translation>
    </message>
    <message>
        <source>клапан отбора</source>
        <translation>draw-off valve</translation>
    </message>
    <message>
        <source>Не используется</source>
        <translation>Not used</translation>
    </message>
    <message>
        <source>Мощность(%)</source>
        <translation>Power (%)</translation>
    </message>
    <message>
        <source>Давление</source>
        <translation>Pressure</translation>
    </message>
    <message>
        <source>Темп.Бака</source>
        <translation>T tank</translation>
    </message>
    <message>
        <source>ШИМ(%)</source>
        <translation>PWM (%)</translation>
    </message>
    <message>
        <source>Тдефлегм</source>
        <translation>T dephl.</translation>
    </message>
    <message>
        <source>Тколонны</source>
        <translation>T column</translation>
    </message>
    <message>
        <source>Ткол-Тдеф</source>
        <translation>Tcol−Tdeph</translation>
    </message>
    <message>
        <source>ПИД стабилизации отбора</source>
        <translation>Draw-off PID</translation>
    </message>
    <message>
        <source>ПИД давления бака</source>
        <translation>Tank pressure PID</translation>
    </message>
    <message>
        <source>ПИД температуры бака</source>
        <translation>Tank temperature PID</translation>
    </message>
    <message>
        <source>Ошибка записи яркости и контрастности в EEPROM процессора</source>
        <translation>Could not write the backlight and contrast to the box&apos;s EEPROM</translation>
    </message>
    <message>
        <source>ErrorReadPowerData</source>
        <translation>Could not read the power channels</translation>
    </message>
    <message>
        <source>ErrorReadAdcData</source>
        <translation>Could not read the analogue inputs</translation>
    </message>
    <message>
        <source>ErrorReadTemperatureData</source>
        <translation>Could not read the temperatures</translation>
    </message>
    <message>
        <source>ErrorWritePowerData</source>
        <translation>Could not write the power channels</translation>
    </message>
    <message>
        <source>Запись данных в текстовый файл</source>
        <translation>Write the data to a text file</translation>
    </message>
    <message>
        <source>Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||</source>
        <translation>Text files (*.txt)|*.txt|All files (*.*)|*.*||</translation>
    </message>
    <message>
        <source>Датчик %1: недостоверное значение %2</source>
        <translation>Sensor %1: implausible value %2</translation>
    </message>
    <message>
        <source>Ошибка записи журнала аварий %1: %2</source>
        <translation>Could not write the alarm journal %1: %2</translation>
    </message>
    <message>
        <source>%1, канал %2, %3 %</source>
        <translation>%1, channel %2, %3 %</translation>
    </message>
    <message>
        <source>канал %1, %2 %</source>
        <translation>channel %1, %2 %</translation>
    </message>
    <message>
        <source>Error open %1</source>
        <translation>Could not open %1</translation>
    </message>
    <message>
        <source>%1 %2 &gt;= %3</source>
        <translation>%1 %2 &gt;= %3</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Недостоверное значение датчика</source>
        <translation>Implausible sensor value</translation>
    </message>
    <message>
        <source>%1: нижний предел выхода %2 выше верхнего %3; регулирование не включено</source>
        <translation>%1: the lower output limit %2 is above the upper %3; regulation not switched on</translation>
    </message>
    <message>
        <source>1/32 мм в.ст.</source>
        <translation>1/32 mm H2O</translation>
    </message>
    <message>
        <source>мм в.ст.</source>
        <translation>mm H2O</translation>
    </message>
    <message>
        <source>Захлёб колонны</source>
        <translation>Column flooding</translation>
    </message>
    <message>
        <source>Нет охлаждения дефлегматора</source>
        <translation>Dephlegmator cooling lost</translation>
    </message>
    <message>
        <source>Дбака</source>
        <translation>P tank</translation>
    </message>
    <message>
        <source>шум Дбака</source>
        <translation>P tank noise</translation>
    </message>
</context>
<context>
    <name>DialComPortSet</name>
    <message>
        <source>Установка параметров</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>ComPort Settings</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>ComPortNumber (1..32)</source>
        <translation>Port number (1..32)</translation>
    </message>
    <message>
        <source>Baud Rate [9600]</source>
        <translation>Baud rate [9600]</translation>
    </message>
    <message>
        <source>ParityCheck</source>
        <translation>Parity check</translation>
    </message>
    <message>
        <source>Parity Type</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>StopBits</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>EVENPARITY</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>ODDPARITY</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>NOPARITY</source>
        <translation>None</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Port Device</source>
        <translation>Port device</translation>
    </message>
    <message>
        <source>Enable Messages</source>
        <translation>Show messages</translation>
    </message>
    <message>
        <source>Close ComPort</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>COM n (ComPortNumber)</source>
        <translation>COM n (port number)</translation>
    </message>
    <message>
        <source>TestSuccess</source>
        <translation>Loopback test passed</translation>
    </message>
    <message>
        <source>TestError</source>
        <translation>Loopback test failed</translation>
    </message>
    <message>
        <source>Единицы датчиков</source>
        <translation>Sensor units</translation>
    </message>
    <message>
        <source>Температура:</source>
        <translation>Temperature:</translation>
    </message>
    <message>
        <source>Давление (регулятор, журнал, графики):</source>
        <translation>Pressure (regulator, log, charts):</translation>
    </message>
    <message>
        <source>Давление в окне (Дбака):</source>
        <translation>Pressure in the window (P tank):</translation>
    </message>
</context>
<context>
    <name>Dial_PidCoeff</name>
    <message>
        <source>Коэффициенты сигналов</source>
        <translation>Coefficients</translation>
    </message>
    <message>
        <source>Пропорциональный коэффициент</source>
        <translation>Proportional</translation>
    </message>
    <message>
        <source>Интегральный коэффициент</source>
        <translation>Integral</translation>
    </message>
    <message>
        <source>Дифференциальный коэффициент</source>
        <translation>Derivative</translation>
    </message>
    <message>
        <source>Ограничения сигналов</source>
        <translation>Signal limits</translation>
    </message>
    <message>
        <source>Верхнее ограничение сигналов</source>
        <translation>Upper signal limit</translation>
    </message>
    <message>
        <source>Нижнее ограничение сигналов</source>
        <translation>Lower signal limit</translation>
    </message>
    <message>
        <source>Ограничение выхода</source>
        <translation>Output limits</translation>
    </message>
    <message>
        <source>Верхнее  ограничение выхода</source>
        <translation>Upper output limit</translation>
    </message>
    <message>
        <source>Нижнее  ограничение выхода</source>
        <translation>Lower output limit</translation>
    </message>
    <message>
        <source>Инверсия выхода</source>
        <translation>Inverted output</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Нет ПИД в этом режиме</source>
        <translation>No PID in this mode</translation>
    </message>
    <message>
        <source>Без накопления интеграла на пределе</source>
        <translation>No integral wind-up at the limit</translation>
    </message>
    <message>
        <source>Интеграл не растёт, пока выход упёрт в ограничение выхода</source>
        <translation>The integral does not grow while the output is held at an output limit</translation>
    </message>
    <message>
        <source>Фильтр измерения, тактов</source>
        <translation>Measurement filter, ticks</translation>
    </message>
    <message>
        <source>Постоянная времени фильтра значения, по которому считает регулятор (0 — без фильтра)</source>
        <translation>Time constant of the filter on the value the regulator acts on (0: no filter)</translation>
    </message>
</context>
<context>
    <name>Dial_PidShow</name>
    <message>
        <source>Dialog</source>
        <translation>PID values</translation>
    </message>
    <message>
        <source>CurVal</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>OldVal</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Уставка</source>
        <translation>Setpoint</translation>
    </message>
    <message>
        <source>Разность</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Проп Рез</source>
        <translation>P term</translation>
    </message>
    <message>
        <source>Инт Рез</source>
        <translation>I term</translation>
    </message>
    <message>
        <source>Диф Рез</source>
        <translation>D term</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>последний шаг</source>
        <translation>last step</translation>
    </message>
    <message>
        <source>Показывать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Показывать: последний шаг или шаги одного регулятора</source>
        <translation>Show: the last step, or the steps of one regulator</translation>
    </message>
</context>
<context>
    <name>Lamp</name>
    <message>
        <source>норма</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>авария</source>
        <translation>alarm</translation>
    </message>
    <message>
        <source>не используется</source>
        <translation>not used</translation>
    </message>
</context>
<context>
    <name>MainDlg</name>
    <message>
        <source>KR52</source>
        <translation>KR52</translation>
    </message>
    <message>
        <source>Силовые каналы</source>
        <translation>Power channels</translation>
    </message>
    <message>
        <source>Мощн. канала 0 (%)</source>
        <translation>Channel 0 power (%)</translation>
    </message>
    <message>
        <source>Мощн. канала 1 (%)</source>
        <translation>Channel 1 power (%)</translation>
    </message>
    <message>
        <source>Мощн. канала 2 (%)</source>
        <translation>Channel 2 power (%)</translation>
    </message>
    <message>
        <source>Мощн. канала 3 (%)</source>
        <translation>Channel 3 power (%)</translation>
    </message>
    <message>
        <source>Контрастность (%)</source>
        <translation>Contrast (%)</translation>
    </message>
    <message>
        <source>Подсветка (%)</source>
        <translation>Backlight (%)</translation>
    </message>
    <message>
        <source>Прочитать</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Зап.epЯК</source>
        <translation>Save B/C</translation>
    </message>
    <message>
        <source>Аварийная сигнализация</source>
        <translation>Alarm lamps</translation>
    </message>
    <message>
        <source>Тбака</source>
        <translation>T tank</translation>
    </message>
    <message>
        <source>Тдеф</source>
        <translation>T dephl.</translation>
    </message>
    <message>
        <source>Ткол</source>
        <translation>T column</translation>
    </message>
    <message>
        <source>Настройки датчиков и каналов упр.</source>
        <translation>Sensors and control channels</translation>
    </message>
    <message>
        <source>Выбор Терм.Дефлегм.</source>
        <translation>Dephlegmator sensor</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>Выбор Терм.Бака</source>
        <translation>Tank sensor</translation>
    </message>
    <message>
        <source>Выбор Терм.Колонны</source>
        <translation>Column sensor</translation>
    </message>
    <message>
        <source>Канал упр. мощн. бака</source>
        <translation>Tank heater channel</translation>
    </message>
    <message>
        <source>Канал упр. клап. отбора</source>
        <translation>Draw-off valve channel</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>Выбор АЦП ДавленияБака</source>
        <translation>Tank pressure ADC</translation>
    </message>
    <message>
        <source>Смещение</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>Множитель</source>
        <translation>Factor</translation>
    </message>
    <message>
        <source>Запомнить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>SetCom</source>
        <translation>Port...</translation>
    </message>
    <message>
        <source>TestShortCut</source>
        <translation>Loopback test</translation>
    </message>
    <message>
        <source>Аналоговые входы</source>
        <translation>Analogue inputs</translation>
    </message>
    <message>
        <source>АЦП 0</source>
        <translation>ADC 0</translation>
    </message>
    <message>
        <source>АЦП 1</source>
        <translation>ADC 1</translation>
    </message>
    <message>
        <source>АЦП 2</source>
        <translation>ADC 2</translation>
    </message>
    <message>
        <source>АЦП 3</source>
        <translation>ADC 3</translation>
    </message>
    <message>
        <source>Температуры</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>Терм.0</source>
        <translation>Sensor 0</translation>
    </message>
    <message>
        <source>Терм.1</source>
        <translation>Sensor 1</translation>
    </message>
    <message>
        <source>Терм.2</source>
        <translation>Sensor 2</translation>
    </message>
    <message>
        <source>Терм.3</source>
        <translation>Sensor 3</translation>
    </message>
    <message>
        <source>Мониторинг</source>
        <translation>Monitoring</translation>
    </message>
    <message>
        <source>Вкл</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Рестарт</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Режим работы системы отбора</source>
        <translation>Draw-off mode</translation>
    </message>
    <message>
        <source>Включить систему отбора</source>
        <translation>Draw-off on</translation>
    </message>
    <message>
        <source>Не используется</source>
        <translation>Not used</translation>
    </message>
    <message>
        <source>ШИМ (% открытия клапана)</source>
        <translation>PWM (% valve open)</translation>
    </message>
    <message>
        <source>Стабилизация Тдеф</source>
        <translation>Hold T dephl.</translation>
    </message>
    <message>
        <source>СтабилизацияТкол</source>
        <translation>Hold T column</translation>
    </message>
    <message>
        <source>Стабилизация Ткол-Тдеф</source>
        <translation>Hold Tcol−Tdeph</translation>
    </message>
    <message>
        <source>ШИМ(%)</source>
        <translation>PWM (%)</translation>
    </message>
    <message>
        <source>Макс. Ткол</source>
        <translation>Max. T column</translation>
    </message>
    <message>
        <source>Макс. Тдефлег</source>
        <translation>Max. T dephl.</translation>
    </message>
    <message>
        <source>ПИД параметры</source>
        <translation>PID settings</translation>
    </message>
    <message>
        <source>Брехенхем</source>
        <translation>Bresenham</translation>
    </message>
    <message>
        <source>Брез/ШИМ</source>
        <translation>Bres./PWM</translation>
    </message>
    <message>
        <source>Период (сек)</source>
        <translation>Period (s)</translation>
    </message>
    <message>
        <source>Текущие данные</source>
        <translation>Current data</translation>
    </message>
    <message>
        <source>Тдефлег</source>
        <translation>T dephl.</translation>
    </message>
    <message>
        <source>Тколонны</source>
        <translation>T column</translation>
    </message>
    <message>
        <source>Ткол-Тдеф</source>
        <translation>Tcol−Tdeph</translation>
    </message>
    <message>
        <source>Режим работы нагревателя бака</source>
        <translation>Tank heater mode</translation>
    </message>
    <message>
        <source>Включить нагреватель</source>
        <translation>Heater on</translation>
    </message>
    <message>
        <source>Мощность (ШИМ, % )</source>
        <translation>Power (PWM, %)</translation>
    </message>
    <message>
        <source>Стабилизация давления</source>
        <translation>Hold pressure</translation>
    </message>
    <message>
        <source>Стабилизация температуры</source>
        <translation>Hold temperature</translation>
    </message>
    <message>
        <source> ШИМ(%)</source>
        <translation> PWM (%)</translation>
    </message>
    <message>
        <source>Макс. Тбака</source>
        <translation>Max. T tank</translation>
    </message>
    <message>
        <source>Дбака</source>
        <translation>P tank</translation>
    </message>
    <message>
        <source>Упр. режимами</source>
        <translation>Presets...</translation>
    </message>
    <message>
        <source>Файл данных</source>
        <translation>Data file</translation>
    </message>
    <message>
        <source>Запись файла</source>
        <translation>Write file</translation>
    </message>
    <message>
        <source>Тип вывода</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Краткий</source>
        <translation>Brief</translation>
    </message>
    <message>
        <source>Средний</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Подробный</source>
        <translation>Detailed</translation>
    </message>
    <message>
        <source>Вывод параметров</source>
        <translation>Write settings</translation>
    </message>
    <message>
        <source>Чтение из блока</source>
        <translation>Read from box</translation>
    </message>
    <message>
        <source>Запись в блок</source>
        <translation>Write to box</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Apply and exit</translation>
    </message>
    <message>
        <source>Графики</source>
        <translation>Charts</translation>
    </message>
    <message>
        <source>Ошибка записи файла данных
</source>
        <translation>Data log write error
</translation>
    </message>
    <message>
        <source>авария: %1</source>
        <translation>alarm: %1</translation>
    </message>
    <message>
        <source>Сначала выключите мониторинг (Вкл)</source>
        <translation>Switch monitoring off first (On)</translation>
    </message>
    <message>
        <source>Нагреватель</source>
        <translation>Heater</translation>
    </message>
    <message>
        <source>Клапан отбора</source>
        <translation>Draw-off valve</translation>
    </message>
    <message>
        <source>%1 (канал %2) может быть ещё включён на %3 %: блок не подтвердил выключение.</source>
        <translation>%1 (channel %2) may still be on at %3 %: the box did not confirm switching off.</translation>
    </message>
    <message>
        <source>Нагреватель или клапан отбора включены. Выключить перед выходом?</source>
        <translation>The heater or the draw-off valve is on. Switch off before exiting?</translation>
    </message>
    <message>
        <source>Выключить и выйти</source>
        <translation>Switch off and exit</translation>
    </message>
    <message>
        <source>Выйти, не выключая</source>
        <translation>Exit, leave on</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Выключение: ожидание подтверждения от блока...</source>
        <translation>Switching off: waiting for the box to confirm...</translation>
    </message>
    <message>
        <source>Выключение: подтверждено %1 из %2, ожидание подтверждения от блока...</source>
        <translation>Switching off: %1 of %2 confirmed, waiting for the box to confirm...</translation>
    </message>
    <message>
        <source>&amp;Вид</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>Графики...</source>
        <translation>Charts...</translation>
    </message>
    <message>
        <source>Журнал аварий...</source>
        <translation>Alarm journal...</translation>
    </message>
    <message>
        <source>&amp;Настройки</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Язык</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Ошибка записи настроек</source>
        <translation>Could not save the settings</translation>
    </message>
    <message>
        <source>в работе: %1 — &lt;a href=&quot;apply&quot;&gt;применить&lt;/a&gt;</source>
        <translation>in force: %1 — &lt;a href=&quot;apply&quot;&gt;apply&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Регулятор работает с уставкой %1, принятой при включении; «применить» передаёт ему новую без скачка мощности</source>
        <translation>The regulator works to the setpoint %1 taken when it was switched on; “apply” hands it the new one without a jump in power</translation>
    </message>
    <message>
        <source>в работе: %1 — применить</source>
        <translation>in force: %1 — apply</translation>
    </message>
    <message>
        <source>KR52 — имитация</source>
        <translation>KR52 — simulation</translation>
    </message>
    <message>
        <source>имитация</source>
        <translation>simulation</translation>
    </message>
    <message>
        <source>Порт: </source>
        <translation>Port: </translation>
    </message>
    <message>
        <source>Ошибка: %1 (%2)</source>
        <translation>Error: %1 (%2)</translation>
    </message>
    <message>
        <source>Настройки сохранены</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>ПИД давления бака</source>
        <translation>Tank pressure PID</translation>
    </message>
    <message>
        <source>ПИД температуры бака</source>
        <translation>Tank temperature PID</translation>
    </message>
    <message>
        <source>ПИД стабилизации отбора</source>
        <translation>Draw-off PID</translation>
    </message>
    <message>
        <source>Не удалось записать единицы в профиль</source>
        <translation>Could not save the units to the profile</translation>
    </message>
    <message>
        <source>Программа...</source>
        <translation>Program...</translation>
    </message>
    <message>
        <source>Программа</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>программа уже идёт</source>
        <translation>a program is already running</translation>
    </message>
    <message>
        <source>идёт выключение</source>
        <translation>switching off is in progress</translation>
    </message>
    <message>
        <source>сначала включите мониторинг (Вкл)</source>
        <translation>switch monitoring on first (On)</translation>
    </message>
    <message>
        <source>назначьте каналы нагревателя и клапана отбора</source>
        <translation>assign the heater&apos;s and the draw-off valve&apos;s channels</translation>
    </message>
    <message>
        <source>идёт автонастройка</source>
        <translation>auto-tuning is running</translation>
    </message>
    <message>
        <source>в профиле нет программы «%1»</source>
        <translation>the profile has no program “%1”</translation>
    </message>
    <message>
        <source>стоп: %1</source>
        <translation>stop: %1</translation>
    </message>
    <message>
        <source>Пауза по аварии: квитируйте её, затем «Продолжить»</source>
        <translation>Held by an alarm: acknowledge it, then “Resume”</translation>
    </message>
</context>
<context>
    <name>ModesMan</name>
    <message>
        <source>Управление режимами</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Список режимов</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Название режима</source>
        <translation>Preset name</translation>
    </message>
    <message>
        <source>Записать текущий режим в выбранный</source>
        <translation>Save the current settings to the selected preset</translation>
    </message>
    <message>
        <source>Загрузить из выбранного режима в текущий</source>
        <translation>Load the selected preset</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Недопустимое имя</source>
        <translation>Invalid name</translation>
    </message>
    <message>
        <source>Записан режим %1</source>
        <translation>Preset %1 saved</translation>
    </message>
    <message>
        <source>Ошибка записи режима %1</source>
        <translation>Could not save preset %1</translation>
    </message>
</context>
<context>
    <name>MqttDialog</name>
    <message>
        <source>Разрешить отключение нагревателя и отбора (heater_off, drawoff_off)</source>
        <translation>Allow switching off the heater and the draw-off (heater_off, drawoff_off)</translation>
    </message>
    <message>
        <source>mqtt://[USER@]HOST[:PORT]  (пусто: выключено)</source>
        <translation>mqtt://[USER@]HOST[:PORT]  (empty: off)</translation>
    </message>
    <message>
        <source>&amp;Брокер (URL):</source>
        <translation>&amp;Broker (URL):</translation>
    </message>
    <message>
        <source>&amp;Имя колонны:</source>
        <translation>Column &amp;name:</translation>
    </message>
    <message>
        <source>&amp;Файл пароля:</source>
        <translation>&amp;Password file:</translation>
    </message>
    <message>
        <source>Файл пароля</source>
        <translation>Password file</translation>
    </message>
    <message>
        <source>Файл &amp;CA (mqtts):</source>
        <translation>&amp;CA file (mqtts):</translation>
    </message>
    <message>
        <source>Файл CA</source>
        <translation>CA file</translation>
    </message>
    <message>
        <source>Брокер (URL)</source>
        <translation>Broker (URL)</translation>
    </message>
    <message>
        <source>Имя колонны</source>
        <translation>Column name</translation>
    </message>
</context>
<context>
    <name>MqttLink</name>
    <message>
        <source>MQTT: подключено, %1 (kr52/%2)</source>
        <translation>MQTT: connected, %1 (kr52/%2)</translation>
    </message>
    <message>
        <source>MQTT: подключение к %1</source>
        <translation>MQTT: connecting to %1</translation>
    </message>
    <message>
        <source>MQTT: нет связи (%1)</source>
        <translation>MQTT: no connection (%1)</translation>
    </message>
    <message>
        <source>Тбака</source>
        <translation>T tank</translation>
    </message>
    <message>
        <source>Дбака</source>
        <translation>P tank</translation>
    </message>
    <message>
        <source>Тдеф</source>
        <translation>T dephlegmator</translation>
    </message>
    <message>
        <source>Ткол</source>
        <translation>T column</translation>
    </message>
    <message>
        <source>Мощность бака</source>
        <translation>Tank heater power</translation>
    </message>
    <message>
        <source>Клапан отбора</source>
        <translation>Draw-off valve</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Авария Тбака</source>
        <translation>Alarm T tank</translation>
    </message>
    <message>
        <source>Авария Тдеф</source>
        <translation>Alarm T dephlegmator</translation>
    </message>
    <message>
        <source>Авария Ткол</source>
        <translation>Alarm T column</translation>
    </message>
    <message>
        <source>Мощность нагревателя (блок)</source>
        <translation>Heater power (box)</translation>
    </message>
    <message>
        <source>Стадия программы</source>
        <translation>Program stage</translation>
    </message>
    <message>
        <source>Головы</source>
        <translation>Heads</translation>
    </message>
    <message>
        <source>Тело</source>
        <translation>Body</translation>
    </message>
    <message>
        <source>Хвосты</source>
        <translation>Tails</translation>
    </message>
</context>
<context>
    <name>ProgramDlg</name>
    <message>
        <source>Программа</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>Программа:</source>
        <translation>Program:</translation>
    </message>
    <message>
        <source>Состояние:</source>
        <translation>State:</translation>
    </message>
    <message>
        <source>Этап:</source>
        <translation>Stage:</translation>
    </message>
    <message>
        <source>Время этапа:</source>
        <translation>Stage time:</translation>
    </message>
    <message>
        <source>Окончание этапа:</source>
        <translation>Stage ends at:</translation>
    </message>
    <message>
        <source>Сейчас:</source>
        <translation>Now:</translation>
    </message>
    <message>
        <source>Объёмы фракций:</source>
        <translation>Fraction volumes:</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>Следующий этап</source>
        <translation>Next stage</translation>
    </message>
    <message>
        <source>Закончить</source>
        <translation>End</translation>
    </message>
    <message>
        <source>нагрев</source>
        <translation>heat-up</translation>
    </message>
    <message>
        <source>стабилизация</source>
        <translation>stabilisation</translation>
    </message>
    <message>
        <source>головы</source>
        <translation>heads</translation>
    </message>
    <message>
        <source>тело</source>
        <translation>body</translation>
    </message>
    <message>
        <source>хвосты</source>
        <translation>tails</translation>
    </message>
    <message>
        <source>окончание</source>
        <translation>end</translation>
    </message>
    <message>
        <source>выполнена</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>закончена оператором</source>
        <translation>ended by the operator</translation>
    </message>
    <message>
        <source>остановлена</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>остановка: нет связи с блоком</source>
        <translation>halted: no link to the box</translation>
    </message>
    <message>
        <source>остановка: ошибки данных</source>
        <translation>halted: data errors</translation>
    </message>
    <message>
        <source>мониторинг выключен</source>
        <translation>monitoring switched off</translation>
    </message>
    <message>
        <source>перегрев куба</source>
        <translation>tank over-temperature</translation>
    </message>
    <message>
        <source>потеря охлаждения дефлегматора</source>
        <translation>dephlegmator cooling lost</translation>
    </message>
    <message>
        <source>пауза дольше допустимой</source>
        <translation>held longer than allowed</translation>
    </message>
    <message>
        <source>этап дольше своего максимума</source>
        <translation>stage over its maximum time</translation>
    </message>
    <message>
        <source>нагреватель не включился</source>
        <translation>the heater did not switch on</translation>
    </message>
    <message>
        <source>клапан отбора не включился</source>
        <translation>the draw-off valve did not switch on</translation>
    </message>
    <message>
        <source>Программа не запущена: %1</source>
        <translation>Program not started: %1</translation>
    </message>
    <message>
        <source>Продолжить нельзя: авария не квитирована</source>
        <translation>Cannot resume: an alarm is not acknowledged</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>не запущена</source>
        <translation>not started</translation>
    </message>
    <message>
        <source>выключение: ожидание подтверждения от блока...</source>
        <translation>switching off: waiting for the box to confirm...</translation>
    </message>
    <message>
        <source>окончена: %1</source>
        <translation>ended: %1</translation>
    </message>
    <message>
        <source>пауза %1 (не дольше %2 мин)</source>
        <translation>held %1 (at most %2 min)</translation>
    </message>
    <message>
        <source>идёт: «%1»</source>
        <translation>running: “%1”</translation>
    </message>
    <message>
        <source>%1 из %2 — %3</source>
        <translation>%1 of %2 — %3</translation>
    </message>
    <message>
        <source>%1 (не дольше %2 мин)</source>
        <translation>%1 (at most %2 min)</translation>
    </message>
    <message>
        <source>TCol поднимется на %1 K</source>
        <translation>TCol has risen by %1 K</translation>
    </message>
    <message>
        <source>TCol в полосе %1 K в течение %2 мин</source>
        <translation>TCol within a %1 K band for %2 min</translation>
    </message>
    <message>
        <source>отобрано %1 мл</source>
        <translation>%1 mL drawn</translation>
    </message>
    <message>
        <source>отобрано %1 % спирта загрузки (%2 мл)</source>
        <translation>%1 % of the charge&apos;s alcohol drawn (%2 mL)</translation>
    </message>
    <message>
        <source>TBak %1 %2</source>
        <translation>TBak %1 %2</translation>
    </message>
    <message>
        <source>TBak на %1 K выше опорной TCol</source>
        <translation>TBak %1 K over the reference TCol</translation>
    </message>
    <message>
        <source>опорная TCol выше первой на %1 K</source>
        <translation>the TCol reference %1 K above the first</translation>
    </message>
    <message>
        <source>нагреватель и клапан выключены и подтверждены</source>
        <translation>heater and valve off and confirmed</translation>
    </message>
    <message>
        <source>только максимальное время</source>
        <translation>the maximum time only</translation>
    </message>
    <message>
        <source> или </source>
        <translation> or </translation>
    </message>
    <message>
        <source>клапан открыт</source>
        <translation>valve open</translation>
    </message>
    <message>
        <source>клапан закрыт</source>
        <translation>valve closed</translation>
    </message>
    <message>
        <source>TCol %1 %2</source>
        <translation>TCol %1 %2</translation>
    </message>
    <message>
        <source>TCol %1 %2, поднялась на %3 K</source>
        <translation>TCol %1 %2, risen by %3 K</translation>
    </message>
    <message>
        <source>TCol %1 %2, в полосе %3 мин</source>
        <translation>TCol %1 %2, within the band for %3 min</translation>
    </message>
    <message>
        <source>отобрано %1 мл, TBak %2 %3, TCol %4, опорная %5 (первая %6), остановок %7, %8</source>
        <translation>%1 mL drawn, TBak %2 %3, TCol %4, reference %5 (first %6), %7 stops, %8</translation>
    </message>
    <message>
        <source>отобрано %1 мл, TBak %2 %3, %4</source>
        <translation>%1 mL drawn, TBak %2 %3, %4</translation>
    </message>
    <message>
        <source>головы %1 мл
тело %2 мл
хвосты %3 мл
всего %4 мл</source>
        <translation>heads %1 mL
body %2 mL
tails %3 mL
total %4 mL</translation>
    </message>
</context>
</TS>
