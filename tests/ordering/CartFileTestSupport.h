#pragma once
// A scripted stand-in for the program's dialogs, boxes and settings, for the
// tests of the cart file routines.
#include "ordering/cart/CartFile.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace carttest {

struct ScriptedUI : TCartFileUI {
    // The files the dialogs answer in turn; "" or none left: cancelled.
    std::deque<std::string> Answers;
    bool Yes = false;  // the answer to every question
    std::map<std::string, std::string> Settings;

    std::vector<TCartFileDialog> Dialogs;
    std::vector<std::string> Messages;
    std::vector<std::string> Questions;
    std::vector<int> Notifications;
    int WaitCursor = 0;
    std::function<void()> OnProcessMessages;  // called where the cart lets pending messages run

    bool RunFileDialog(const TCartFileDialog& dialog, std::string& fileName) override {
        Dialogs.push_back(dialog);
        if (Answers.empty()) return false;
        const std::string answer = Answers.front();
        Answers.pop_front();
        if (answer.empty()) return false;
        fileName = answer;
        return true;
    }
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    bool AskYesNo(const std::string& text) override {
        Questions.push_back(text);
        return Yes;
    }
    void Notify(uint8_t code, const std::string&, float) override { Notifications.push_back(code); }
    void ProcessMessages() override {
        if (OnProcessMessages) OnProcessMessages();
    }
    void SetWaitCursor(bool on) override { WaitCursor += on ? 1 : -1; }
    std::string Setting(const std::string& name) override {
        auto it = Settings.find(name);
        return it == Settings.end() ? std::string() : it->second;
    }
};

// Installed while it lives.
struct InstalledUI {
    ScriptedUI UI;
    InstalledUI() { SetCartFileUI(&UI); }
    ~InstalledUI() { SetCartFileUI(nullptr); }
};

}  // namespace carttest
