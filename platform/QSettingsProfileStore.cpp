#include "platform/QSettingsProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

QString Key(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

std::string Text(const QString& s) { return s.toStdString(); }

// A file name never used before in this process: QSettings keeps what it read of a file by its
// name, so a scratch name used twice could serve the older contents.
QString FreshName(const QString& dir, const QString& stem) {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1/.%2.%3.%4.tmp")
        .arg(dir, stem)
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetch_add(1));
}

const char kKeptHeader[] =
    "; Kept from the file as it was: its comments, and the lines the program could not read.";

// The lines QSettings' INI reader cannot take (a section without its "]", a line without "=")
// into `bad`, and the comment lines, which it drops on a write, into `comments`; blank lines and
// the lines that continue a value ending in a backslash are neither.
void LinesQSettingsDrops(const QByteArray& bytes, QStringList& bad, QStringList& comments) {
    bool continued = false;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        const QByteArray t = line.trimmed();
        if (wasContinued || t.isEmpty() || t == kKeptHeader) continue;
        if (t.startsWith(';') || t.startsWith('#'))
            comments << QString::fromUtf8(line);
        else if (t.startsWith('[') ? !t.contains(']') : !t.contains('='))
            bad << QString::fromUtf8(line);
    }
}

// Reads INI text as QSettings does, through a scratch file of its own.
bool ParseIni(const QByteArray& bytes, QMap<QString, QVariant>& view, QString& why) {
    const QString scratch = FreshName(QDir::tempPath(), QStringLiteral("kr52-profile"));
    QFile f(scratch);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size()) {
        why = f.errorString();
        f.remove();
        return false;
    }
    f.close();
    {
        QSettings s(scratch, QSettings::IniFormat);
        for (const QString& k : s.allKeys()) view.insert(k, s.value(k));
    }
    QFile::remove(scratch);
    return true;
}

bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

// The native format is an INI file on Linux; its name is the one QSettings gives it.
QSettingsProfileStore::QSettingsProfileStore()
    : file_(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KR7052"),
                      QStringLiteral("KR52"))
                .fileName()) {}

QSettingsProfileStore::QSettingsProfileStore(const QString& iniFile)
    : file_(QFileInfo(iniFile).absoluteFilePath()) {}

QSettingsProfileStore::~QSettingsProfileStore() = default;

QString QSettingsProfileStore::FileName() const { return file_; }

bool QSettingsProfileStore::TakeLock(std::string& error, bool& noLockHere) {
    noLockHere = false;
    lock_ = std::make_unique<QLockFile>(file_ + QStringLiteral(".lock"));
    // Short retries: a change holds the lock for milliseconds (QLockFile's own wait sleeps 100 ms
    // and more between tries).
    QDeadlineTimer deadline(std::max(0, iLockWaitMs));
    for (int sleepMs = 1;; sleepMs = std::min(2 * sleepMs, 32)) {
        if (lock_->tryLock(0)) return true;
        if (lock_->error() != QLockFile::LockFailedError || deadline.hasExpired()) break;
        QThread::msleep(static_cast<unsigned long>(
            std::min<qint64>(sleepMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
    const QLockFile::LockError e = lock_->error();
    if (e == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        lock_->getLockInfo(&pid, &host, &app);
        error = "the profile " + Text(file_) + " is in use by another program" +
                (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string());
    } else {
        noLockHere = true;  // no lock file can be made there (no folder yet, a read-only one)
        error = "cannot lock the profile " + Text(file_) +
                (e == QLockFile::PermissionError ? ": permission denied" : "");
    }
    lock_.reset();
    return false;
}

bool QSettingsProfileStore::Load(std::string& error) {
    view_.clear();
    unreadable_.clear();
    comments_.clear();
    bDirty_ = false;
    QFile f(file_);
    bExisted_ = QFileInfo(file_).exists();  // false for a link to no file yet
    if (!bExisted_) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        error = "could not read the profile " + Text(file_) + ": " + Text(f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    QString why;
    if (!ParseIni(bytes, view_, why)) {
        error = "could not read the profile " + Text(file_) + ": " + Text(why);
        return false;
    }
    LinesQSettingsDrops(bytes, unreadable_, comments_);
    return true;
}

bool QSettingsProfileStore::LockAndLoad(std::string& error) {
    bool noLockHere = false;
    // Where no lock can be made no one writes through this program; the file is read as it is.
    if (!TakeLock(error, noLockHere) && !noLockHere) return false;
    if (Load(error)) return true;
    Unlock();
    return false;
}

void QSettingsProfileStore::Unlock() {
    if (lock_) lock_->unlock();
    lock_.reset();
    view_.clear();
    unreadable_.clear();
    comments_.clear();
    bDirty_ = false;
}

bool QSettingsProfileStore::Store(std::string& error) {
    if (!bDirty_) return true;
    auto fail = [&](const std::string& why) {
        error = "could not write the profile " + Text(file_) + ": " + why;
        return false;
    };
    // A profile that is a symbolic link is written where it points, and stays a link.
    QFileInfo info(file_);
    const QString target = info.isSymLink() ? info.symLinkTarget() : file_;
    const QString dir = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(dir)) return fail("cannot create the folder " + Text(dir));
    if (!lock_) {
        // Read where the folder was missing: lock now, and never write over a file that another
        // program created meanwhile.
        bool noLockHere = false;
        if (!TakeLock(error, noLockHere)) return false;
        if (!bExisted_ && QFileInfo(file_).exists())
            return fail("another program created it meanwhile; nothing written, try again");
    }
    const QString tmp = FreshName(dir, QFileInfo(target).fileName());
    auto failTmp = [&](const std::string& why) {
        QFile::remove(tmp);
        return fail(why);
    };
    {
        QSettings out(tmp, QSettings::IniFormat);
        for (auto it = view_.cbegin(); it != view_.cend(); ++it) out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError) return failTmp("the new file could not be written");
    }
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return failTmp(Text(f.errorString()));
    // QSettings writes no comments: they, and the lines it cannot read, follow what it wrote.
    if (!unreadable_.isEmpty() || !comments_.isEmpty()) {
        QByteArray kept = QByteArray("\n") + kKeptHeader + '\n';
        for (const QString& line : comments_) kept += line.toUtf8() + '\n';
        for (const QString& line : unreadable_) kept += "; " + line.toUtf8() + '\n';
        if (f.write(kept) != kept.size()) return failTmp(Text(f.errorString()));
    }
    f.close();
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        ::chmod(QFile::encodeName(tmp).constData(), st.st_mode & 07777);
    if (!SyncPath(tmp, O_RDONLY)) return failTmp(std::strerror(errno));
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0)
        return failTmp(std::strerror(errno));
    SyncPath(dir, O_RDONLY | O_DIRECTORY);  // the rename itself; a folder that refuses is no loss
    if (!unreadable_.isEmpty()) {
        notice_ = "the profile " + Text(file_) + " had lines the program cannot read; they are " +
                  "kept in it as comments:";
        for (const QString& line : unreadable_) notice_ += " '" + Text(line) + "'";
        unreadable_.clear();
    }
    bExisted_ = true;
    bDirty_ = false;
    return true;
}

std::string QSettingsProfileStore::GetProfileString(const std::string& section,
                                                    const std::string& key,
                                                    const std::string& def) {
    ProfileTransaction t(*this);
    if (!t.Ok()) return def;
    const auto it = view_.constFind(Key(section, key));
    if (it == view_.cend()) return def;
    // A value that QSettings' INI reader split at commas comes back as a list.
    if (it->typeId() == QMetaType::QStringList) return Text(it->toStringList().join(", "));
    return Text(it->toString());
}

bool QSettingsProfileStore::WriteProfileString(const std::string& section, const std::string& key,
                                               const std::string& value) {
    ProfileTransaction t(*this);
    if (!t.Ok()) return false;
    const QString text = QString::fromStdString(value);
    QVariant& v = view_[Key(section, key)];
    if (v.typeId() != QMetaType::QString || v.toString() != text) {
        v = text;
        bDirty_ = true;
    }
    return t.Commit();
}

bool QSettingsProfileStore::HasKey(const std::string& section, const std::string& key) {
    ProfileTransaction t(*this);
    return t.Ok() && view_.contains(Key(section, key));
}

bool QSettingsProfileStore::RemoveKey(const std::string& section, const std::string& key) {
    ProfileTransaction t(*this);
    if (!t.Ok()) return false;
    if (view_.remove(Key(section, key)) > 0) bDirty_ = true;
    return t.Commit();
}
