#pragma once

#include <QLockFile>
#include <QString>

// One running instance per user: a lock file named by the key in the user's
// runtime folder, held while this object lives. Each user has a folder of
// their own, so one user's instance never refuses another user's.
class TSingleInstance
{
public:
    // The folder defaults to the user's runtime folder (XDG_RUNTIME_DIR).
    explicit TSingleInstance(const QString& key, const QString& folder = QString());

    // False while another live process holds the lock. A lock left by a killed
    // instance names a process that is gone and is taken over.
    bool acquire();

    QString lockPath() const { return m_path; }

private:
    QString m_path;
    QLockFile m_lock;
};
