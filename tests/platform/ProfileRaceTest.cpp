// The profile shared by programs running at the same time: `kr52ctl preset set` rewriting a slot
// over and over in other processes while this one reads it as a monitor starting would.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/QSettingsProfileStore.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"

extern char** environ;

namespace {

// Two presets that differ in every value key.
ModeParams PresetA() {
    ModeParams p;
    p.BakMode = 1;
    p.SlivMode = 1;
    p.bBrezenhem = 0;
    p.iBrezPeriod = 11;
    return p;
}
ModeParams PresetB() {
    ModeParams p;
    p.BakMode = 2;
    p.SlivMode = 3;
    p.bBrezenhem = 1;
    p.iBrezPeriod = 22;
    p.dSlivParam = 80.0;
    p.dBakNagrevParam = 1580.0;
    p.dBakTMax = 97.0;
    p.dSlivTColMax = 93.0;
    p.dSlivTDefMax = 77.0;
    for (PidData* r : {&p.PBak_Pid, &p.TBak_Pid, &p.TClapan_Pid}) {
        r->K_Prop += 1;
        r->K_Int += 1;
        r->K_Dif += 1;
        r->dHLim += 1;
        r->dLowLim += 1;
        r->dOutHLim -= 1;
        r->dOutLLim += 1;
        r->bOutInverse = 1;
    }
    return p;
}

std::string SetCommand(const std::string& ctl, const std::string& file, const std::string& name,
                       const ModeParams& p) {
    std::string cmd = "'" + ctl + "' --profile '" + file + "' preset set 1 'ModeName=" + name + "'";
    for (const auto& [key, value] : PresetValueTexts(p)) cmd += " " + key + "=" + value;
    return cmd + " || exit 1";
}

}  // namespace

// Every read sees one whole preset, never keys of both: the writers replace the whole file at once
// and the reader reads it under the same lock.
TEST(ProfileRace, AReaderNeverSeesAMixedPreset) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("profile.ini").toStdString();
    const ModeParams a = PresetA(), b = PresetB();
    {
        QSettingsProfileStore s(QString::fromStdString(file));
        ASSERT_TRUE(WritePreset(s, 1, "Альфа", a));
    }
    const std::string script = "i=0; while [ $i -lt 20 ]; do " +
                               SetCommand(KR52CTL_PATH, file, "Бета", b) + "; " +
                               SetCommand(KR52CTL_PATH, file, "Альфа", a) + "; i=$((i+1)); done";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t writer = -1;
    ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    const KeyTexts textsA = PresetValueTexts(a), textsB = PresetValueTexts(b);
    int reads = 0, seenA = 0, seenB = 0, mixed = 0, status = -1;
    for (;;) {
        int ws = 0;
        const bool ended = ::waitpid(writer, &ws, WNOHANG) == writer;
        QSettingsProfileStore s(QString::fromStdString(file));  // a program starting
        ModeParams p;
        std::string name;
        ASSERT_TRUE(ReadModeData(s, 1, p, name));
        const KeyTexts got = PresetValueTexts(p);
        ++reads;
        if (got == textsA && name == "Альфа")
            ++seenA;
        else if (got == textsB && name == "Бета")
            ++seenB;
        else
            ++mixed;
        if (ended) {
            status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
            break;
        }
        ::usleep(500);  // a reader that never lets go would only make the writers wait
    }
    EXPECT_EQ(status, 0) << "a writer failed";
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_GT(seenB, 0) << "the reads overlapped no write";
    std::printf("%d reads: %d A, %d B\n", reads, seenA, seenB);
}

// A lock held by another program is waited for a bounded time, then the change fails naming the
// holder; the file is left as it was.
TEST(ProfileRace, ALockHeldTooLongFailsNamingTheHolder) {
    QTemporaryDir dir;
    const QString file = dir.filePath("profile.ini");
    QSettingsProfileStore s(file);
    ASSERT_TRUE(s.WriteProfileString("Mode1", "ModeName", "Тело"));
    QLockFile held(file + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    s.iLockWaitMs = 100;
    std::string error;
    EXPECT_FALSE(s.BeginTransaction(error));
    EXPECT_EQ(error, "the profile " + file.toStdString() +
                         " is in use by another program (process " + std::to_string(::getpid()) +
                         ")");
    EXPECT_FALSE(s.WriteProfileString("Mode1", "ModeName", "Головы"));
    held.unlock();
    EXPECT_EQ(s.GetProfileString("Mode1", "ModeName", ""), "Тело");
    EXPECT_TRUE(s.WriteProfileString("Mode1", "ModeName", "Головы"));
    EXPECT_EQ(QSettingsProfileStore(file).GetProfileString("Mode1", "ModeName", ""), "Головы");
}

// A lock left behind by a process that died holding it is taken over at once.
TEST(ProfileRace, ALockLeftByADeadProcessIsTakenOver) {
    QTemporaryDir dir;
    const QString file = dir.filePath("profile.ini");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(file + ".lock");
        lock.setStaleLockTime(0);
        _exit(lock.tryLock(0) ? 0 : 1);  // dies holding it: the lock file stays
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(child, &ws, 0), child);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    ASSERT_TRUE(QFile::exists(file + ".lock"));
    QSettingsProfileStore s(file);
    s.iLockWaitMs = 100;
    EXPECT_TRUE(s.WriteProfileString("Mode1", "ModeName", "Тело"));
}
