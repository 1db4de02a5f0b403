// What the profile commands of kr52ctl share: their argument checks and their transaction.
#include <iostream>

#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "platform/QSettingsProfileStore.h"
#include "settings/ProfileStore.h"
#include "tools/CtlCommand.h"

bool CtlExpectArgs(const QStringList& args, int n, const char* synopsis, QString& usage) {
    if (args.size() == n) return true;
    usage = QStringLiteral("expects %1").arg(QLatin1String(synopsis));
    return false;
}

bool CtlAddAssignment(const QString& arg, CtlAssignments& out, QString& usage) {
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        usage = QStringLiteral("expects KEY=VALUE, not '%1'").arg(arg);
        return false;
    }
    out.emplace_back(arg.left(eq).toStdString(), arg.mid(eq + 1).toStdString());
    return true;
}

int CtlProfileCommand::Run(Kr52App& app, std::string& reason) {
    app.Port().bSaveDisabled = true;
    ProfileStore& profile = app.Profile();
    ProfileTransaction t(profile);
    if (!t.Ok()) {
        reason = t.Error();
        return 1;
    }
    int status = RunOn(profile, reason);
    if (status == 1) {
        if (auto* file = dynamic_cast<QSettingsProfileStore*>(&profile))
            reason += ' ' + file->FileName().toStdString();
    } else if (status == 0 && !t.Commit()) {
        reason = t.Error();
        status = 1;
    }
    const std::string notice = profile.TakeNotice();
    if (!notice.empty()) std::cerr << "kr52ctl: " << notice << '\n' << std::flush;
    return status;
}

int CtlProfileCommand::WriteFailed(std::string& reason) {
    reason = "could not write the profile";
    return 1;
}
