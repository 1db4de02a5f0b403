#pragma once
// Every message box of the windows (text and an OK button, as the program has always shown them)
// goes through ShowMessageBox, so that tests can answer it without a modal loop.
#include <QString>
#include <functional>

class QWidget;

using MessageBoxHook = std::function<void(QWidget* parent, const QString& text)>;

// Replaces the hook and returns the previous one; an empty hook restores the real message box.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// Shows `text` with an OK button and waits (or hands it to the hook).
void ShowMessageBox(QWidget* parent, const QString& text);
