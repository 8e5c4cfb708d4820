/*
 * Builds the segment plan that maps a line's source text to its display text, and converts
 * positions and ranges between the two by binary search over that plan's segments.
 * tagsNotShownAsPills separately matches the tags of a rebuilt source text against the pills found
 * in it.
 */
#include "tags/TagDisplayMapping.h"

#include <algorithm>

namespace quillora {

TagDisplayPlan planTagDisplay(QStringView source, const QList<ParsedTag> &tags, const TagCategoryLookup &categoryForTag)
{
    TagDisplayPlan plan;
    plan.sourceLength = source.size();
    // A tag adds at most a gap segment and its own segment; one trailing plain segment may follow.
    plan.segments.reserve(tags.size() * 2 + 1);
    // cursor is the next source position not yet covered, display the next display position.
    // Example: "a [sad] b" with [sad] known gives plain 0+2/0+2, pill 2+5/2+1, plain 7+2/3+2, and
    // displayLength 5.
    qsizetype cursor = 0;
    qsizetype display = 0;
    const auto appendPlain = [&](qsizetype length) {
        plan.segments.append(DisplaySegment{{cursor, length}, {display, length}, false});
        display += length;
    };
    for (const ParsedTag &tag : tags) {
        if (tag.fullRange.location > cursor)
            appendPlain(tag.fullRange.location - cursor);
        cursor = tag.fullRange.location;
        const std::optional<TagCategory> category = categoryForTag ? categoryForTag(tag.tagText) : std::nullopt;
        if (category) {
            // The index is taken before the append, so it names the segment added next.
            plan.pills.append(PlannedPill{tag, *category, plan.segments.size()});
            plan.segments.append(DisplaySegment{tag.fullRange, {display, 1}, true});
            display += 1;
        } else {
            appendPlain(tag.fullRange.length);
        }
        // Resume after the whole tag, whether it became a pill or stayed text.
        cursor = tag.fullRange.end();
    }
    if (cursor < plan.sourceLength)
        appendPlain(plan.sourceLength - cursor);
    plan.displayLength = display;
    return plan;
}

namespace {

// The segment a position falls in or before, found by binary search on one
// side's ranges (segments are sorted and without gaps): the first segment
// whose end lies after the position, or none past the last.
template <typename Side>
const DisplaySegment *segmentAt(const QList<DisplaySegment> &segments, qsizetype position, Side side)
{
    // The comparator gets the position first; ends only grow, so upper_bound returns the first
    // segment ending after it, and a position equal to one segment's end falls in the next.
    const auto found = std::upper_bound(segments.cbegin(), segments.cend(), position,
                                        [side](qsizetype at, const DisplaySegment &segment) {
                                            return at < (segment.*side).end();
                                        });
    return found == segments.cend() ? nullptr : &*found;
}

// One position from one side's ranges to the other's: at or before a
// segment's start, its start; inside a plain segment, the same offset;
// inside a pill, after it.
template <TextSpan DisplaySegment::*From, TextSpan DisplaySegment::*To>
qsizetype convertIndex(const QList<DisplaySegment> &segments, qsizetype index, qsizetype pastTheEnd)
{
    const DisplaySegment *segment = segmentAt(segments, index, From);
    if (!segment)
        return pastTheEnd;
    const TextSpan &from = segment->*From;
    const TextSpan &to = segment->*To;
    // Also catches negative positions, which land in the first segment and map to its start.
    if (index <= from.location)
        return to.location;
    // Example: source 4, inside the pill 2+5 shown at 2+1, maps to display 3.
    if (segment->isAttachment)
        return to.end();
    return to.location + (index - from.location);
}

} // namespace

qsizetype displayIndexForSourceIndex(const QList<DisplaySegment> &segments, qsizetype sourceLength,
                                     qsizetype sourceIndex)
{
    if (segments.isEmpty())
        return std::clamp<qsizetype>(sourceIndex, 0, sourceLength);
    return convertIndex<&DisplaySegment::sourceRange, &DisplaySegment::displayRange>(
        segments, sourceIndex, segments.constLast().displayRange.end());
}

qsizetype sourceIndexForDisplayIndex(const QList<DisplaySegment> &segments, qsizetype sourceLength,
                                     qsizetype displayIndex)
{
    if (segments.isEmpty())
        return std::clamp<qsizetype>(displayIndex, 0, sourceLength);
    // Example: in the plan above, display 3 falls in plain 3+2 and maps to source 7; display 2
    // falls in the pill and maps to source 2.
    return convertIndex<&DisplaySegment::displayRange, &DisplaySegment::sourceRange>(segments, displayIndex,
                                                                                   sourceLength);
}

TextSpan displayRangeForSourceRange(const QList<DisplaySegment> &segments, qsizetype sourceLength, TextSpan range)
{
    return TextSpan::between(displayIndexForSourceIndex(segments, sourceLength, range.location),
                             displayIndexForSourceIndex(segments, sourceLength, range.end()));
}

TextSpan sourceRangeForDisplayRange(const QList<DisplaySegment> &segments, qsizetype sourceLength, TextSpan range)
{
    // Example: display 2+1, exactly the pill, converts to source 2 and 7, the whole tag.
    return TextSpan::between(sourceIndexForDisplayIndex(segments, sourceLength, range.location),
                             sourceIndexForDisplayIndex(segments, sourceLength, range.end()));
}

QList<ParsedTag> tagsNotShownAsPills(const QList<ParsedTag> &parsed, const QList<RenderedAttachmentTag> &rendered)
{
    QList<ParsedTag> unknown;
    // Both lists are in text order: walk them side by side.
    auto pill = rendered.cbegin();
    for (const ParsedTag &tag : parsed) {
        // pill only moves forward, so both lists must be sorted by start; a pill starting before
        // this tag cannot match it or any later tag.
        while (pill != rendered.cend() && pill->sourceRange.location < tag.fullRange.location)
            ++pill;
        bool shown = false;
        // Several pills may share a start; only one with the exact range and key counts. Matches
        // are not consumed, so duplicate parsed tags at one place all count as shown.
        for (auto candidate = pill;
             candidate != rendered.cend() && candidate->sourceRange.location == tag.fullRange.location; ++candidate)
            shown = shown || (candidate->sourceRange == tag.fullRange && candidate->normalizedKey == tag.normalizedKey);
        if (!shown)
            unknown.append(tag);
    }
    return unknown;
}

} // namespace quillora
