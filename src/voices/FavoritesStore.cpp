/*
 * Keeps favourite voice ids as a string list in the preferences, read and rewritten whole on every
 * call.
 */
#include "voices/FavoritesStore.h"

#include "platform/system/Preferences.h"

namespace quillora {

UserDefaultsFavoritesStore::UserDefaultsFavoritesStore(Preferences *preferences) : preferences_(preferences) {}

Preferences &UserDefaultsFavoritesStore::preferences() const
{
    // The given preferences, or else the process-wide ones.
    return preferences_ ? *preferences_ : Preferences::shared();
}

QSet<QString> UserDefaultsFavoritesStore::favoriteIDs() const
{
    const QStringList stored = preferences().stringList(PreferenceKey::voiceFavorites);
    // An id stored twice appears once in the set.
    return QSet<QString>(stored.cbegin(), stored.cend());
}

void UserDefaultsFavoritesStore::toggle(const QString &voiceID)
{
    // The stored order means nothing; keeping it makes the file stable.
    QStringList ids = preferences().stringList(PreferenceKey::voiceFavorites);
    // Duplicates of any id are dropped from the list that is written back.
    ids.removeDuplicates();
    if (ids.contains(voiceID))
        ids.removeAll(voiceID);
    else
        ids.append(voiceID);
    preferences().setStringList(PreferenceKey::voiceFavorites, ids);
}

void UserDefaultsFavoritesStore::removeAll()
{
    preferences().setStringList(PreferenceKey::voiceFavorites, {});
}

} // namespace quillora
