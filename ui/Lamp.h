#pragma once
// An alarm lamp of the main window: a 17 x 17 square with a black border, yellow (not in use),
// green (below its threshold) or red (at or above it). Screen readers get the caption as name
// and the state in words as description.
#include <QLabel>
#include <QPixmap>
#include <QString>

class Lamp : public QLabel {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);

    // -1 yellow, 0 green, 1 red; any other value leaves the lamp as it is.
    void SetState(int state);
    int State() const { return state_; }
    void SetCaption(const QString& caption);

    // "не используется", "норма", "авария".
    static QString StateText(int state);
    // The bitmap of a state, drawn here: 17 x 17 pixels.
    static QPixmap Pixmap(int state);

    static constexpr int kSize = 17;

private:
    void Refresh();

    int state_ = -1;
};
