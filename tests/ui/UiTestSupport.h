// Helpers of the Qt Test suites: a settings store in a scratch folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the per-user store at a scratch folder for its lifetime.
class CScratchStore {
public:
    CScratchStore();
    ~CScratchStore();
    QString Folder() const { return m_dir.path(); }
    QString StoreFile() const { return m_dir.path() + QStringLiteral("/vorentix/registry.reg"); }
    QByteArray StoreText() const;
    void WriteStore(const QByteArray& text) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    bool m_bHadConfig;
};

QByteArray ReadWholeFile(const QString& strPath);
void WriteWholeFile(const QString& strPath, const QByteArray& bytes);
