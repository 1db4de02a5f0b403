#pragma once
// The window as the controller sees it: what a form cannot hold. The main window implements it;
// the headless monitor and the tests have their own.
#include <string>

#include "controller/MainForm.h"

struct SaveFileRequest {
    std::string Title;  // "Запись данных в текстовый файл"
    std::string Filter;  // "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||"
    std::string DefaultExt;    // "txt"
    std::string ProposedName;  // DataFileName
    bool ConfirmOverwrite = true;
};

class View {
public:
    virtual ~View() = default;

    // Copy the widgets' current state into the form (before the controller reads it).
    virtual void FormFromControls(MainForm&) {}
    // Show the whole form in the widgets (after a transfer to the window).
    virtual void ControlsFromForm(const MainForm&) {}
    // One control of the form changed (a text, a check, an enabled flag or a lamp).
    virtual void ControlChanged(const MainForm&, int /*controlId*/) {}

    // A modal message with an OK button.
    virtual void MessageBox(const std::string& text) = 0;
    // The validation prompt for `controlId`; the window puts the focus there.
    virtual void ValidationPrompt(const std::string& text, int controlId) = 0;
    virtual void ShowPidWindow(bool show) = 0;
    // The save-file dialog; false when it was not confirmed.
    virtual bool AskSaveFile(const SaveFileRequest& request, std::string& path) = 0;
    // The data log lost records (a failed or refused write, a failed close); said once per failure
    // episode (Controller::CheckDataLog), without holding up the ticks.
    virtual void DataLogWriteFailed(const std::string& path) = 0;
};
