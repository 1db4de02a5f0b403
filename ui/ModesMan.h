#pragma once
// The mode manager: the eight mode presets by name, writing the current parameter set into the
// selected one and loading the selected one into it. It works on the controller's parameter set
// and the profile directly; a load or write has taken effect whichever button closes it.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class Controller;
class ProfileStore;
struct ModeParams;
namespace Ui {
class ModesMan;
}

class ModesMan : public QDialog {
    Q_OBJECT
public:
    // Writes "--" into every slot without a name, selects slot 0 and shows its name.
    ModesMan(ModeParams& params, ProfileStore& profile, QWidget* parent = nullptr);
    ~ModesMan() override;

    // Handler of "Упр. режимами" (1050): the main window's fields are pulled first (validated; on
    // a refused field the mode manager is not opened), and shown again when it closes.
    static void OnModesMan(Controller& controller, QWidget* parent);

    // The list is rebuilt from the profile: "Mode%d:%s" for the eight slots, in slot order.
    void RefreshModeList();

    std::string ModeName;  // the name field
    // Called after each load that read the slot (the controller's OnPresetLoaded).
    std::function<void()> onLoaded;
    // The note that confirms a written preset or says the profile refused it.
    class TransientNote* Note() const {
        return note_;
    }

public slots:
    void OnSelChange();
    void OnWrite();
    void OnLoad();

private:
    void UpdateData(bool bSaveAndValidate);
    // Rebuilds the list and shows `slot` selected with its stored name.
    void ShowSlot(int slot);
    std::string StoredName(int slot);

    ModeParams& params_;
    ProfileStore& profile_;
    std::unique_ptr<Ui::ModesMan> ui_;
    class TransientNote* note_ = nullptr;
};
