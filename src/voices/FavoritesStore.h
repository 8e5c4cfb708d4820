#pragma once

#include <QSet>
#include <QString>

namespace quillora {

class Preferences;

// The user's favourite voices, by the service's voice id. Shared by every
// project and window; nothing is cached, so any number of stores may exist
// side by side.
class FavoritesStore {
public:
    virtual ~FavoritesStore() = default;
    virtual QSet<QString> favoriteIDs() const = 0;
    // Adds the id when absent, removes it when present; stored at once.
    virtual void toggle(const QString &voiceID) = 0;
    virtual void removeAll() = 0;
};

// Favourites in the preference "voiceFavorites", a list of ids whose order
// means nothing. A missing value, or one that is not a list of texts, reads
// as empty and is replaced by the next write; clearing writes an empty list.
// GUI thread.
class UserDefaultsFavoritesStore final : public FavoritesStore {
public:
    // Over the process-wide preferences unless given others.
    explicit UserDefaultsFavoritesStore(Preferences *preferences = nullptr);

    QSet<QString> favoriteIDs() const override;
    void toggle(const QString &voiceID) override;
    void removeAll() override;

private:
    Preferences &preferences() const;
    Preferences *preferences_;
};

} // namespace quillora
