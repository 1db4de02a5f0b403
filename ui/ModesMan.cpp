#include "ui/ModesMan.h"

#include <QSignalBlocker>

#include "controller/Controller.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "ui/DdxSupport.h"
#include "ui/MessageHook.h"
#include "ui/TransientNote.h"
#include "ui_ModesMan.h"

namespace {
constexpr int kSlots = 8;
const char* const kNameKey = "ModeName";
const char* const kPlaceholder = "--";
}  // namespace

ModesMan::ModesMan(ModeParams& params, ProfileStore& profile, QWidget* parent)
    : QDialog(parent), params_(params), profile_(profile), ui_(std::make_unique<Ui::ModesMan>()) {
    ui_->setupUi(this);
    NameFieldsAfterLabels(this);
    note_ = new TransientNote(this);
    note_->setObjectName(QStringLiteral("noteLabel"));
    ui_->mainLayout->addWidget(note_, ui_->mainLayout->rowCount(), 0, 1, 3);
    connect(ui_->okButton, &QPushButton::clicked, this, &ModesMan::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &ModesMan::reject);
    connect(ui_->writeButton, &QPushButton::clicked, this, &ModesMan::OnWrite);
    connect(ui_->loadButton, &QPushButton::clicked, this, &ModesMan::OnLoad);
    connect(ui_->modeList, &QListWidget::currentRowChanged, this, &ModesMan::OnSelChange);
    ShowSlot(0);
}

ModesMan::~ModesMan() = default;

std::string ModesMan::StoredName(int slot) {
    return profile_.GetProfileString(ModeSectionName(slot), kNameKey, "");
}

void ModesMan::UpdateData(bool bSaveAndValidate) {
    if (bSaveAndValidate)
        ModeName = ui_->nameEdit->text().toStdString();
    else
        ui_->nameEdit->setText(QString::fromStdString(ModeName));
}

void ModesMan::RefreshModeList() {
    const QSignalBlocker blocker(ui_->modeList);
    ProfileTransaction t(profile_);  // the eight names of one state, the placeholders one change
    ui_->modeList->clear();
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string section = ModeSectionName(slot);
        std::string name = profile_.GetProfileString(section, kNameKey, "");
        if (name.empty()) {
            name = kPlaceholder;
            profile_.WriteProfileString(section, kNameKey, name);
        }
        ui_->modeList->addItem(QString::fromStdString(section + ":" + name));
    }
    t.Commit();
}

void ModesMan::ShowSlot(int slot) {
    RefreshModeList();
    {
        const QSignalBlocker blocker(ui_->modeList);
        ui_->modeList->setCurrentRow(slot);
    }
    ModeName = StoredName(slot);
    UpdateData(false);
}

// A name typed and not written is discarded.
void ModesMan::OnSelChange() {
    const int slot = ui_->modeList->currentRow();
    if (slot < 0) return;
    ModeName = StoredName(slot);
    UpdateData(false);
}

void ModesMan::OnWrite() {
    UpdateData(true);
    const int slot = ui_->modeList->currentRow();
    if (slot < 0) return;
    if (ModeName.empty() || ModeName == kPlaceholder) {
        ShowMessageBox(this, QStringLiteral("Недопустимое имя"));
        return;
    }
    const std::string section = ModeSectionName(slot);
    const std::string entry = section + ":" + ModeName;
    // The name and the values in one change: no reader sees the one without the other.
    ProfileTransaction t(profile_);
    bool nameStored = t.Ok() && profile_.WriteProfileString(section, kNameKey, ModeName);
    bool valuesStored = t.Ok() && WriteModeData(profile_, slot, params_, ModeName);
    if (!t.Commit()) nameStored = valuesStored = false;
    if (!valuesStored) ShowMessageBox(this, QStringLiteral("Error write"));
    ShowSlot(slot);
    // Said in the window, so that a refused write is never taken for a stored preset.
    if (nameStored && valuesStored)
        note_->ShowDone(QStringLiteral("Записан режим %1").arg(QString::fromStdString(entry)));
    else
        note_->ShowFailed(QStringLiteral("Ошибка записи режима %1").arg(QString::fromStdString(section)));
}

// Loads the selected slot; a name typed into the field only has to pass the check.
void ModesMan::OnLoad() {
    UpdateData(true);
    const int slot = ui_->modeList->currentRow();
    if (slot < 0) return;
    if (ModeName.empty() || ModeName == kPlaceholder) {
        ShowMessageBox(this, QStringLiteral("Недопустимое имя"));
        return;
    }
    if (!ReadModeData(profile_, slot, params_, ModeName))
        ShowMessageBox(this, QStringLiteral("Error read"));
    if (onLoaded) onLoaded();
    ShowSlot(slot);
}

void ModesMan::OnModesMan(Controller& controller, QWidget* parent) {
    if (!controller.UpdateData(true)) return;
    ModesMan dialog(controller, controller.profile, parent);
    dialog.onLoaded = [&controller] { controller.OnPresetLoaded(); };
    dialog.exec();
    controller.UpdateData(false);
}
