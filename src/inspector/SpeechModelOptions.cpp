/*
 * Supplies the texts of the inspector's MODEL section: the three model choices, the expressive
 * model's three stability modes, and a title, description and info-popover content for any stored
 * model value. Both lists are built on first call into function-local statics and returned by
 * reference. Model values are compared exactly with the header's constants, and a value that is
 * neither the expressive nor the draft constant falls through to the standard model's texts. Every
 * user-facing text goes through translation under the sidebar's context.
 */
#include "inspector/SpeechModelOptions.h"

#include <QCoreApplication>

namespace quillora::SpeechModels {

namespace {

// Looks texts up under the "SidebarView" context, not a context of this file's own, so these
// strings are translated with the sidebar's.
QString tr(const char *text)
{
    return QCoreApplication::translate("SidebarView", text);
}

bool isDraft(const QString &model)
{
    return model == QLatin1String(draft);
}

} // namespace

const QList<SpeechModelOption> &options()
{
    // Built once, on the first call, and kept for the program's life; tr runs at that moment, so
    // the labels are in the language installed then.
    static const QList<SpeechModelOption> made{
        {tr("Expressive"), QString::fromLatin1(expressive)},
        {tr("Standard"), QString::fromLatin1(standard)},
        {tr("Draft"), QString::fromLatin1(draft)},
    };
    return made;
}

const QList<StabilityModeOption> &stabilityModes()
{
    // Only the detail is translated: the label is also the stored mode value. Each detail starts
    // with ": " because the popover prints it right after the name.
    static const QList<StabilityModeOption> made{
        {QStringLiteral("Creative"), tr(": most expressive and emotional, but can hallucinate")},
        {QStringLiteral("Natural"), tr(": balanced, closest to the reference voice")},
        {QStringLiteral("Robust"), tr(": most consistent, but less responsive to direction")},
    };
    return made;
}

bool isExpressive(const QString &model)
{
    return model == QLatin1String(expressive);
}

// Checks run expressive, then draft, then the default: "v2", an empty string and "V3" all get the
// standard model's title, since comparison is exact.
QString title(const QString &model)
{
    if (isExpressive(model))
        return tr("Eleven v3 \u00B7 alpha");
    if (isDraft(model))
        return tr("Flash v2.5");
    return tr("Multilingual v2");
}

QString description(const QString &model)
{
    if (isExpressive(model))
        return tr("For emotional, character-driven performances. Supports direction tags.");
    if (isDraft(model))
        return tr("Half the credits. Good for experimenting before a final take.");
    return tr("Reliable, natural voice.");
}

// Only the expressive branch fills the heading, modes and closing and widens the popover to 380
// points; the others keep the default 320 and empty fields, which marks them as single-paragraph.
SpeechModelTooltip tooltip(const QString &model)
{
    SpeechModelTooltip made;
    if (isExpressive(model)) {
        made.text = tr("Eleven v3 (alpha) is ElevenLabs' most expressive model, supporting direction tags like "
                       "[whispers], [laughs], [excited], and emphasis via capitalization. It's less consistent than "
                       "v2, so you may need to regenerate to get the take you want.");
        made.modesHeading = tr("Stability is controlled by three modes instead of a slider:");
        made.modes = stabilityModes();
        made.closing = tr("Speaker Boost and the Speed slider are not supported. Pacing is controlled through "
                          "punctuation and tags instead.");
        made.width = 380;
    } else if (isDraft(model)) {
        made.text = tr("Eleven Flash v2.5 is ElevenLabs' fastest model and uses half the credits. Good for testing "
                       "scripts and experimenting before committing to a final take with Expressive or Standard. "
                       "32 languages, ultra-low latency.");
    } else {
        made.text = tr("Eleven Multilingual v2 is ElevenLabs' reliable production model. Stable, consistent output "
                       "across 29 languages. No direction tags, but excellent for straightforward voiceover work.");
    }
    return made;
}

} // namespace quillora::SpeechModels
