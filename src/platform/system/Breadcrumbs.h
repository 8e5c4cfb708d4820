#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace quillora {

// One trail entry for the crash and usage reporter: what happened shortly
// before a crash or a reported failure.
struct Breadcrumb {
    enum class Level { Debug, Info, Warning, Error, Fatal };

    Level level = Level::Info;
    QString category;
    QString message;
    QVariantMap data;
    QDateTime timestamp;
};

// The reporter's breadcrumb trail, kept in memory: the latest entries, oldest
// first, at most `capacity` of them. The reporter reads it when it sends a
// report; nothing here leaves the process. Thread-safe.
class Breadcrumbs {
public:
    static constexpr qsizetype capacity = 100;

    Breadcrumbs() = delete;

    // Appends an entry, dropping the oldest one when the trail is full. The
    // timestamp is set now when the entry has none.
    static void add(Breadcrumb breadcrumb);
    static QList<Breadcrumb> recent();
    static void clear();
};

} // namespace quillora
