#pragma once
// A view that records what the controller asks of the window and lets a test act as the user.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controller/View.h"

class RecordingView : public View {
public:
    // Runs before the controller reads the form: the user's typing.
    std::function<void(MainForm&)> onFormFromControls;
    // Runs inside the validation prompt, where the window's message loop goes on.
    std::function<void()> onPrompt;
    bool saveFileAnswer = false;
    std::string saveFilePath;

    std::vector<std::pair<std::string, int>> prompts;
    std::vector<std::string> messages;
    std::vector<bool> pidWindow;
    std::vector<SaveFileRequest> saveRequests;
    std::vector<std::string> writeFailures;
    std::vector<int> changed;
    int controlsFromForm = 0;

    void FormFromControls(MainForm& form) override {
        if (onFormFromControls) onFormFromControls(form);
    }
    void ControlsFromForm(const MainForm&) override { ++controlsFromForm; }
    void ControlChanged(const MainForm&, int controlId) override { changed.push_back(controlId); }
    void MessageBox(const std::string& text) override { messages.push_back(text); }
    void ValidationPrompt(const std::string& text, int controlId) override {
        prompts.emplace_back(text, controlId);
        if (onPrompt) onPrompt();
    }
    void ShowPidWindow(bool show) override { pidWindow.push_back(show); }
    bool AskSaveFile(const SaveFileRequest& request, std::string& path) override {
        saveRequests.push_back(request);
        if (saveFileAnswer) path = saveFilePath;
        return saveFileAnswer;
    }
    void DataLogWriteFailed(const std::string& path) override { writeFailures.push_back(path); }
};
