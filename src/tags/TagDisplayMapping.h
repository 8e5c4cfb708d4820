#pragma once

#include "model/TagCategory.h"
#include "tags/ParsedTag.h"
#include "tags/TextSpan.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace quillora {

// A line's text exists in two forms. The source text is what the project
// stores: tags written as "[label]". The display text is what the tag-aware
// editor shows: every tag whose category is known replaced by one object
// character, drawn as a pill. These are the pure parts of that
// correspondence; the editor builds its document from a plan and walks it
// with the same rules.

// One piece of the correspondence. Plain pieces have equal lengths in both
// texts; a pill is one display character standing for the whole tag.
struct DisplaySegment {
    TextSpan sourceRange;
    TextSpan displayRange;
    bool isAttachment = false;

    friend bool operator==(const DisplaySegment &, const DisplaySegment &) = default;
};

// A tag that becomes a pill, with the category it is drawn in.
struct PlannedPill {
    ParsedTag tag;
    TagCategory category = TagCategory::Vocal;
    // Its segment in the plan.
    qsizetype segment = 0;
};

// How a source text is shown. Segments run in text order without gaps from 0
// to the end of both texts; plain pieces are never merged (the text before a
// tag and an unknown tag left as text are two segments).
struct TagDisplayPlan {
    QList<DisplaySegment> segments;
    QList<PlannedPill> pills;
    qsizetype sourceLength = 0;
    qsizetype displayLength = 0;
};

// Answers the category of a tag's text, or none when it stays text.
using TagCategoryLookup = std::function<std::optional<TagCategory>(const QString &tagText)>;

// The plan for a source text and its parsed tags; the lookup is asked once
// per tag occurrence (nothing is cached). Without a lookup no tag is a pill.
TagDisplayPlan planTagDisplay(QStringView source, const QList<ParsedTag> &tags, const TagCategoryLookup &categoryForTag);

// The two conversions of a position, through a plan's segments. A source
// position inside a tag shown as a pill maps to just after the pill; the
// display position just before a pill maps to the tag's start and just after
// it to the tag's end. Positions outside a text are clamped into it; with no
// segments (the empty text) a position is clamped to 0...sourceLength.
qsizetype displayIndexForSourceIndex(const QList<DisplaySegment> &segments, qsizetype sourceLength,
                                     qsizetype sourceIndex);
qsizetype sourceIndexForDisplayIndex(const QList<DisplaySegment> &segments, qsizetype sourceLength,
                                     qsizetype displayIndex);

// A range converts by its two ends; a range that covers a pill covers the
// whole tag.
TextSpan displayRangeForSourceRange(const QList<DisplaySegment> &segments, qsizetype sourceLength, TextSpan range);
TextSpan sourceRangeForDisplayRange(const QList<DisplaySegment> &segments, qsizetype sourceLength, TextSpan range);

// A pill found in an edited display text: where its tag lies in the source
// text rebuilt from that display text, and the tag's key.
struct RenderedAttachmentTag {
    TextSpan sourceRange;
    QString normalizedKey;

    friend bool operator==(const RenderedAttachmentTag &, const RenderedAttachmentTag &) = default;
};

// The tags of a rebuilt source text that are not shown as pills: those that
// no rendered pill covers with the same range and key. In text order.
QList<ParsedTag> tagsNotShownAsPills(const QList<ParsedTag> &parsed, const QList<RenderedAttachmentTag> &rendered);

} // namespace quillora
