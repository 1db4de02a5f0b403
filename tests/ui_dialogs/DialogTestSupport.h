#pragma once
// Fixtures of the dialog tests: recorded message boxes, fields found by the caption beside them,
// a serial driver that echoes or stays silent, and a view for a controller without a window.
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <cstdint>
#include <string>

#include "controller/View.h"
#include "device/SerialDriver.h"
#include "ui/MessageHook.h"

// Records every message box instead of showing it; restores the previous hook when destroyed.
class MessageRecorder {
public:
    MessageRecorder()
        : previous_(
              SetMessageBoxHook([this](QWidget*, const QString& text) { texts.push_back(text); })) {
    }
    ~MessageRecorder() { SetMessageBoxHook(previous_); }
    QStringList texts;

private:
    MessageBoxHook previous_;
};

// What a screen reader calls `w`: its accessible name, or a button's or check box's own text.
inline QString SpokenName(const QWidget* w) {
    const QString name = w->accessibleName();
    return name.isEmpty() ? w->property("text").toString() : name;
}

// The one child of `root` of type W that is called `name`; fails the test otherwise.
template <class W>
W* Field(QWidget* root, const QString& name) {
    W* found = nullptr;
    for (W* w : root->findChildren<W*>()) {
        if (SpokenName(w) == name) {
            if (found) qFatal("two fields named %s", qPrintable(name));
            found = w;
        }
    }
    if (!found) qFatal("no field named %s", qPrintable(name));
    return found;
}

// The widgets that Tab reaches in `root`, in order from `first`, by accessible name (a button's
// or check box's own text when it has none).
inline QStringList TabOrder(QWidget* root, QWidget* first) {
    QStringList out;
    QWidget* w = first;
    do {
        // An editable list's own edit is part of the list.
        const bool inner = qobject_cast<QComboBox*>(w->parentWidget()) != nullptr;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root) &&
            w != root && !inner) {
            out << SpokenName(w);
        }
        w = w->nextInFocusChain();
    } while (w != first);
    return out;
}

// Runs `body` on the modal dialog that `open` starts, as soon as it is shown.
template <class Open, class Body>
void WithModal(Open open, Body body) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        ran = true;
        body(modal);
    });
    open();
    QVERIFY(ran);
}

// A line with a loopback plug (every byte written comes back) or with nothing on it.
class LineDriver : public SerialDriver {
public:
    explicit LineDriver(bool echo) : bEcho(echo) {}
    bool Open(const std::string& device, const LineConfig& config, std::string&) override {
        ++iOpens;
        LastDevice = device;
        LastConfig = config;
        bIsOpen = true;
        return true;
    }
    void Close() override { bIsOpen = false; }
    bool IsOpen() const override { return bIsOpen; }
    std::uintptr_t NativeHandle() const override { return 7; }
    int Read(std::uint8_t* buffer, int count, int, int) override {
        int n = 0;
        while (n < count && !pending.empty()) {
            buffer[n++] = static_cast<std::uint8_t>(pending.front());
            pending.erase(pending.begin());
        }
        return n;
    }
    int Write(const std::uint8_t* buffer, int count, int) override {
        if (bEcho) pending.append(reinterpret_cast<const char*>(buffer), count);
        Written.append(reinterpret_cast<const char*>(buffer), count);
        return count;
    }
    void ClearErrors() override {}
    void DiscardInput() override { pending.clear(); }

    bool bEcho;
    bool bIsOpen = false;
    int iOpens = 0;
    std::string LastDevice;
    LineConfig LastConfig;
    std::string pending;
    std::string Written;
};

// The controller's window when there is none: messages are recorded like the dialogs' ones.
class QuietView : public View {
public:
    void MessageBox(const std::string& text) override { Messages.push_back(text); }
    void ValidationPrompt(const std::string& text, int) override { Messages.push_back(text); }
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string&) override { return false; }
    void DataLogWriteFailed(const std::string&) override {}
    std::vector<std::string> Messages;
};
