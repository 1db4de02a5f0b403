/*
 * Exercises QSettingsProfileStore on real files in temporary folders: what is written must be
 * found by another store on the same file, and a failed write must be reported. Most tests write
 * through one store and read back through a second one, so the result does not rest on the first
 * object's own state. The rest look at the file itself: hand-written text going in, and the bytes,
 * permissions and folder contents after a change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/QSettingsProfileStore.h"

TEST(QSettingsProfileStore, RoundTripThroughTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("sub/profile.ini");  // neither exists yet
    {
        QSettingsProfileStore s(file);
        EXPECT_EQ(s.GetProfileInt("RS-232", "BaudRate", -1), -1);
        EXPECT_FALSE(s.HasKey("RS-232", "BaudRate"));
        EXPECT_TRUE(s.WriteProfileInt("RS-232", "BaudRate", 19200));
        // The comma matters: QSettings reads an unquoted one in an INI file as a list separator,
        // so the text has to come back as one string.
        EXPECT_TRUE(s.WriteProfileString("Mode0", "Name", "Отбор голов, 1"));
        EXPECT_TRUE(s.WriteProfileString("RS-232", "PortDevice", "/dev/ttyUSB0"));
    }
    QSettingsProfileStore s(file);
    EXPECT_EQ(s.GetProfileInt("RS-232", "BaudRate", -1), 19200);
    EXPECT_EQ(s.GetProfileString("Mode0", "Name", ""), "Отбор голов, 1");
    EXPECT_EQ(s.GetProfileString("RS-232", "PortDevice", ""), "/dev/ttyUSB0");
    EXPECT_EQ(s.GetProfileString("RS-232", "Nothing", "def"), "def");
}

TEST(QSettingsProfileStore, NonIntegerTextIsMissing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("p.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Spaces around a number are accepted, but "1x" is not read as 1. The unquoted "a,b" is a list
    // to QSettings; the store joins it again as "a, b", with a space the file does not have.
    f.write("[RS-232]\nBaudRate=fast\nComPortNumber= 3 \nEnbMsg=1x\nParityType=a,b\n");
    f.close();
    QSettingsProfileStore s(file);
    EXPECT_EQ(s.GetProfileInt("RS-232", "BaudRate", -1), -1);
    EXPECT_EQ(s.GetProfileInt("RS-232", "ComPortNumber", -1), 3);
    EXPECT_EQ(s.GetProfileInt("RS-232", "EnbMsg", -1), -1);
    EXPECT_EQ(s.GetProfileInt("RS-232", "ParityType", -1), -1);
    EXPECT_EQ(s.GetProfileString("RS-232", "ParityType", ""), "a, b");
}

TEST(QSettingsProfileStore, AWriteThatDoesNotReachTheFileFails) {
    QTemporaryDir dir;
    // The file's folder is a plain file: no user, root included, can create the profile.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Construction reports nothing; the failure shows in what each write returns.
    QSettingsProfileStore s(dir.filePath("blocker/p.ini"));
    EXPECT_FALSE(s.WriteProfileInt("A", "k", 2));
    EXPECT_FALSE(s.WriteProfileString("A", "t", "x"));
}

TEST(QSettingsProfileStore, UserProfileLivesUnderTheProgramKey) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    QSettingsProfileStore s;
    // Only the tail is compared, so the folder in front of it does not matter. The variable stays
    // set for the rest of the process.
    EXPECT_TRUE(s.FileName().endsWith("KR7052/KR52.conf")) << s.FileName().toStdString();
}

TEST(QSettingsProfileStore, RemovedKeyIsGoneFromTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("p.ini");
    {
        QSettingsProfileStore s(file);
        ASSERT_TRUE(s.WriteProfileString("Mode1", "ModeName", "Головы"));
        ASSERT_TRUE(s.WriteProfileString("Mode1", "dBakTMax", "   98.00"));
        ASSERT_TRUE(s.WriteProfileInt("Mode1", "BakMode", 3));
        EXPECT_TRUE(s.RemoveKey("Mode1", "dBakTMax"));
        // Removing a key that does not exist counts as success.
        EXPECT_TRUE(s.RemoveKey("Mode1", "NeverThere"));
    }
    QSettingsProfileStore s(file);
    EXPECT_FALSE(s.HasKey("Mode1", "dBakTMax"));
    EXPECT_EQ(s.GetProfileString("Mode1", "ModeName", ""), "Головы");
    EXPECT_EQ(s.GetProfileInt("Mode1", "BakMode", -1), 3);
}

// A change is a new file renamed over the old one: a reader that opened the old file reads it whole
// as it was; the file keeps its permissions, and a profile that is a symbolic link stays one.
TEST(QSettingsProfileStore, AChangeReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini"), link = dir.filePath("link.ini");
    // The link is made before its target exists, so the first write must create real.ini through
    // it.
    ASSERT_TRUE(QFile::link(real, link));
    QSettingsProfileStore s(link);
    ASSERT_TRUE(s.WriteProfileString("Mode1", "ModeName", "Тело"));
    // Narrowed after the first write: the next change makes a new file, which must take over these
    // permissions.
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    // Opened before the second write and read after it. The handle stays on the old file, so it
    // must show the first key only.
    QFile before(real);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    ASSERT_TRUE(s.WriteProfileString("Mode1", "dBakTMax", "   90.00"));
    EXPECT_EQ(before.readAll(), QByteArray("[Mode1]\nModeName=Тело\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QSettingsProfileStore(real).GetProfileString("Mode1", "dBakTMax", ""), "   90.00");
    // The store is still alive here, so its lock file has to go after each write, not with the
    // object. Hidden and System widen the listing to dot files and broken links.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.ini", "real.ini"}))
        << "no scratch or lock file left";
}
