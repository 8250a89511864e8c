// The scratch settings store of the Qt Test suites.
#include "UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Redirects XDG_CONFIG_HOME to a temporary folder for the object's lifetime, then puts the old
// value back, or unsets the variable if there was none; the file helpers read and write the store
// in that folder.
CScratchStore::CScratchStore()
    : m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_bHadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

CScratchStore::~CScratchStore()
{
    if (m_bHadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QByteArray CScratchStore::StoreText() const
{
    return ReadWholeFile(StoreFile());
}

void CScratchStore::WriteStore(const QByteArray& text) const
{
    // Opening for writing creates the file but not its folder, so the folder comes first.
    QDir().mkpath(QFileInfo(StoreFile()).path());
    WriteWholeFile(StoreFile(), text);
}

QByteArray ReadWholeFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteWholeFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}
