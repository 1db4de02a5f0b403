#pragma once
// A one-line note inside a window that confirms what was just done: shown for a few seconds and
// then cleared, never modal. A failure stays until the next note, in the colour of an error.
#include <QLabel>
#include <QTimer>

class TransientNote : public QLabel {
    Q_OBJECT
public:
    explicit TransientNote(QWidget* parent = nullptr);

    void ShowDone(const QString& text);
    void ShowFailed(const QString& text);
    bool Failed() const { return bFailed_; }
    // How long a confirmation stands, in milliseconds; tests shorten it.
    void SetDuration(int ms) { duration_ = ms; }

private:
    void Show(const QString& text, bool failed);

    QTimer clear_;
    int duration_ = 5000;
    bool bFailed_ = false;
};
