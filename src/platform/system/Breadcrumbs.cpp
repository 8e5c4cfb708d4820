/*
 * Keeps the breadcrumb trail in one function-local static list guarded by a mutex; add, recent and
 * clear each lock it, and recent hands back the list by value.
 */
#include "platform/system/Breadcrumbs.h"

#include <mutex>

namespace quillora {

namespace {

struct Trail {
    std::mutex mutex;
    QList<Breadcrumb> entries;
};

Trail &trail()
{
    static Trail t;
    return t;
}

} // namespace

void Breadcrumbs::add(Breadcrumb breadcrumb)
{
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    Trail &t = trail();
    std::lock_guard lock(t.mutex);
    // Trims to capacity minus one before appending: with 100 entries and a capacity of 100, 100 -
    // 100 + 1 = 1 oldest entry goes, leaving 100 after the append.
    if (t.entries.size() >= capacity)
        t.entries.remove(0, t.entries.size() - capacity + 1);
    t.entries.append(std::move(breadcrumb));
}

QList<Breadcrumb> Breadcrumbs::recent()
{
    Trail &t = trail();
    std::lock_guard lock(t.mutex);
    return t.entries;
}

void Breadcrumbs::clear()
{
    Trail &t = trail();
    std::lock_guard lock(t.mutex);
    t.entries.clear();
}

} // namespace quillora
