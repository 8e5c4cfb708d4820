#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace quillora {

class ProjectController;

// The lines whose generation failed since the user last closed the
// generation alert, and what that alert says of them. One failure is told
// as it is; several name their lines (where each is and how it begins),
// grouped by what went wrong, so that a batch that fails is not told as its
// last line alone. A line that fails again is told once, with its latest
// reason.
class GenerationFailures {
public:
    struct Failure {
        QUuid lineId;
        // "Line 3 of “Scene 1”", and the line's start as it read then.
        QString place;
        QString excerpt;
        QString title;
        QString message;
    };
    struct Alert {
        QString title;
        QString message;
    };

    // The failure of a line as it stands in `store` now.
    static Failure describe(const ProjectController &store, const QUuid &lineId, const QString &title,
                            const QString &message);

    void add(Failure failure);
    // The line generated since: it is told no longer. Answers whether it
    // was told.
    bool remove(const QUuid &lineId);
    void clear() { failures_.clear(); }
    bool isEmpty() const { return failures_.isEmpty(); }
    const QList<Failure> &failures() const { return failures_; }

    // Empty without failures.
    Alert alert() const;

    // The most lines an alert names; it counts the others.
    static constexpr qsizetype namedLines = 8;
    // How much of a line's text names it, in user-perceived characters.
    static constexpr qsizetype excerptLength = 32;

private:
    QList<Failure> failures_;
};

} // namespace quillora
