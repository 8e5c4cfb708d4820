/*
 * Pure functions that turn the speech-service client's flags and the account's fields into what
 * the account box shows. They cover the box's state, the remaining credits and their text, the
 * avatar letter, the displayed name, the tier in title case and whether a pasted key can be sent.
 * They keep no state, and the view calls them on each refresh.
 */
#include "inspector/AccountBoxState.h"

#include "platform/formats/Graphemes.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace quillora::AccountBox {

AccountBoxState state(bool isAuthenticated, bool isLoading, bool hasUser, bool hasError)
{
    // Checks go in order, so an account record wins over loading and loading wins over an error:
    // authenticated with no record, not loading and with an error gives Failed.
    if (isAuthenticated && hasUser)
        return AccountBoxState::Connected;
    if (isLoading)
        return AccountBoxState::Connecting;
    return hasError ? AccountBoxState::Failed : AccountBoxState::SignedOut;
}

bool showsKeyEntry(AccountBoxState state)
{
    return state != AccountBoxState::Connected;
}

qint64 remainingCredits(qint64 characterCount, qint64 characterLimit)
{
    qint64 remaining = 0;
    // The builtin reports overflow instead of wrapping. limit − count can only overflow when the
    // signs differ: a negative count overflows upwards (max) and a positive one downwards (min,
    // then clamped to 0 below).
    if (__builtin_sub_overflow(characterLimit, characterCount, &remaining))
        remaining = characterCount < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return std::max<qint64>(remaining, 0);
}

QString creditsText(qint64 characterCount, qint64 characterLimit, const QLocale &locale)
{
    return QCoreApplication::translate("SidebarView", "%1 / %2 credits")
        .arg(locale.toString(remainingCredits(characterCount, characterLimit)), locale.toString(characterLimit));
}

QString initial(const std::optional<QString> &firstName)
{
    if (!firstName)
        return QStringLiteral("U");
    // Takes the first grapheme's UTF-16 length, so a letter built from several code units (an
    // accent, an emoji) stays whole.
    return firstName->left(firstGraphemeLength(*firstName));
}

QString displayName(const std::optional<QString> &firstName)
{
    return firstName ? *firstName : QCoreApplication::translate("SidebarView", "User");
}

QString capitalizedTier(const QString &tier)
{
    QString result;
    result.reserve(tier.size());
    qsizetype index = 0;
    bool wordStart = true;
    while (index < tier.size()) {
        const qsizetype length = firstGraphemeLength(QStringView(tier).mid(index));
        // At least one unit is taken per step, so the loop always advances even if no grapheme
        // length is reported.
        const QStringView character = QStringView(tier).mid(index, std::max<qsizetype>(length, 1));
        // Only a single-unit whitespace character separates words; the character after it starts a
        // new word, so runs of spaces are kept as they are.
        const bool space = character.size() == 1 && character.front().isSpace();
        if (space)
            result += character;
        else
            result += wordStart ? uppercased(character) : lowercased(character);
        wordStart = space;
        index += character.size();
    }
    return result;
}

bool isSendableKey(const QString &key)
{
    // Checks each UTF-16 unit's category; an empty key contains no control character and so
    // passes.
    return std::none_of(key.cbegin(), key.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace quillora::AccountBox
