#pragma once

#include <QStringList>

namespace quillora {

class Preferences;

// The voices the user chose last, newest first, by the service's voice id.
class RecentsStore {
public:
    virtual ~RecentsStore() = default;
    virtual QStringList recentIDs() const = 0;
    // Moves the id to the front (or puts it there); stored at once.
    virtual void push(const QString &voiceID) = 0;
    virtual void clear() = 0;
};

// Recents in the preference "voiceRecents": each id at most once, newest
// first, at most `maxCount` of them. A missing value, or one that is not a
// list of texts, reads as empty and is replaced by the next write; clearing
// writes an empty list. GUI thread.
class UserDefaultsRecentsStore final : public RecentsStore {
public:
    static constexpr int defaultMaxCount = 10;

    // Over the process-wide preferences unless given others.
    explicit UserDefaultsRecentsStore(int maxCount = defaultMaxCount, Preferences *preferences = nullptr);

    int maxCount() const { return maxCount_; }

    QStringList recentIDs() const override;
    void push(const QString &voiceID) override;
    void clear() override;

private:
    Preferences &preferences() const;
    const int maxCount_;
    Preferences *preferences_;
};

} // namespace quillora
