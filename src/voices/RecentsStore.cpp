/*
 * Keeps recent voice ids in the preferences, rewriting the whole list on each push.
 */
#include "voices/RecentsStore.h"

#include "platform/system/Preferences.h"

#include <algorithm>

namespace quillora {

UserDefaultsRecentsStore::UserDefaultsRecentsStore(int maxCount, Preferences *preferences)
    : maxCount_(maxCount), preferences_(preferences)
{
}

Preferences &UserDefaultsRecentsStore::preferences() const
{
    return preferences_ ? *preferences_ : Preferences::shared();
}

QStringList UserDefaultsRecentsStore::recentIDs() const
{
    return preferences().stringList(PreferenceKey::voiceRecents);
}

void UserDefaultsRecentsStore::push(const QString &voiceID)
{
    QStringList ids = recentIDs();
    // An id that is already listed moves to the front instead of appearing twice.
    ids.removeAll(voiceID);
    ids.prepend(voiceID);
    // Example: with maxCount 10 and 10 stored ids, the list holds 11 here and is cut back to 10 by
    // dropping the oldest. A negative maxCount gives an empty list.
    if (ids.size() > maxCount_)
        ids.resize(std::max(maxCount_, 0));
    preferences().setStringList(PreferenceKey::voiceRecents, ids);
}

void UserDefaultsRecentsStore::clear()
{
    preferences().setStringList(PreferenceKey::voiceRecents, {});
}

} // namespace quillora
