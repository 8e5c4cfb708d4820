#pragma once

#include "editor/TagPillAttachment.h"
#include "tags/TagDisplayMapping.h"
#include "tags/TagInstance.h"

#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <functional>

class QTextCursor;
class QTextDocument;

namespace quillora {

// The display text of a line as a QTextDocument: plain text, and one pill
// character per tag whose category is known. These read and write such a
// document with the rules of the mapping in tags/TagDisplayMapping.h; walking
// the document stays right after the user's edits, which the plan's segments
// do not follow.
namespace TagDisplayDocument {

// The characters a QTextDocument turns into a block break (insert() keeps
// which one it was).
bool isBlockBreak(QChar character);

// Makes the pill for a planned tag.
using PillMaker = std::function<TagPillAttachment(const PlannedPill &pill)>;

// Puts the planned display text at the cursor: plain pieces in
// `plainFormat`, each pill as one object character. Calls `onPill` for every
// pill in text order.
void insert(QTextCursor &cursor, QStringView source, const TagDisplayPlan &plan, const QTextCharFormat &plainFormat,
            const PillMaker &makePill, const std::function<void(const PlannedPill &)> &onPill = {});

// The source position of a display position (clamped into the document):
// the source text rebuilt from the document, counted up to there. Just after
// a pill is just after its tag.
qsizetype sourceIndexForDisplayIndex(const QTextDocument &document, qsizetype displayIndex);

// The source text of the display range [from, to) (all of it by default):
// pills written back as the text they stand for, block breaks as line feeds.
QString sourceText(const QTextDocument &document, qsizetype from = 0, qsizetype to = -1);

// The pills of the document in text order, with their ranges in the source
// text that sourceText() rebuilds; `onPill` hears each (with the line id
// the caller puts into its TagInstance).
QList<RenderedAttachmentTag> renderedAttachmentTags(const QTextDocument &document,
                                                    const std::function<void(const TagPillAttachment &)> &onPill = {});

// The pill at a display position, if the character there is one.
std::optional<TagPillAttachment> pillAt(const QTextDocument &document, qsizetype displayIndex);

} // namespace TagDisplayDocument

} // namespace quillora
