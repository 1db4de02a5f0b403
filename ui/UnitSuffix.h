#pragma once
// A unit shown inside a field, after its value: a small grey text at the field's right end, kept
// clear of the value by the field's own text margin. A unit too long for the field is cut with
// an ellipsis; the whole of it is the field's tooltip.
#include <QString>

class QLineEdit;

// An empty unit removes it.
void SetUnitSuffix(QLineEdit* edit, const QString& unit);
// The unit a field shows, empty when none.
QString UnitSuffix(const QLineEdit* edit);
