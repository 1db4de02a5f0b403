#pragma once
// Data exchange of the small dialogs: number text read the way the C library reads it in the "C"
// locale, the two kinds of refusal with their prompts, and the fields named after their labels.
#include <QString>

class QWidget;
class QLineEdit;

// A whole text as a decimal integer, blanks around it allowed; false when it is not one or does
// not fit in 32 bits.
bool ParseDdxInt(const QString& text, int& value);
// A whole text as a finite decimal number (fraction, exponent), blanks around it allowed.
bool ParseDdxDouble(const QString& text, double& value);

// "%.*g" at 15 digits, whatever the locale: 0.1 -> "0.1", 1000 -> "1000".
QString FormatDdxDouble(double value);

// Shows `prompt`, then gives the refused field the focus with its text selected.
void FailField(QWidget* dialog, QWidget* field, const QString& prompt);

// Every field that a label names through its buddy takes the label's text (without the '&' of
// its shortcut) as accessible name, so screen readers and tests find it by the words shown.
void NameFieldsAfterLabels(QWidget* root);
