// The legacy single-file project: whatever reads converts into a project
// whose lines and tabs have ids of their own, each line in one tab, and
// which can be written as a project file.

#include "FuzzSupport.h"

#include "model/LegacyProjectImporter.h"
#include "model/ProjectJson.h"

#include <QSet>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto tabs = LegacyProjectImporter::decodeLegacyDocument(bytesOf(data, size));
    if (!tabs)
        return 0;
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const Project project = LegacyProjectImporter::convertTabs(*tabs, QStringLiteral("Imported"), now);
    QSet<QUuid> lineIds;
    for (const ProjectLine &line : project.lines)
        lineIds.insert(line.lineId());
    require(lineIds.size() == project.lines.size(), "imported line ids are unique");
    QSet<QUuid> tabIds;
    qsizetype listed = 0;
    for (const ProjectTab &tab : project.tabs) {
        tabIds.insert(tab.id);
        listed += tab.lineIds.size();
        for (const QUuid &id : tab.lineIds)
            require(lineIds.contains(id), "a tab lists only lines of the project");
    }
    require(tabIds.size() == project.tabs.size(), "imported tab ids are unique");
    require(listed == project.lines.size(), "every imported line is in one tab");
    const auto written = encodeProject(project);
    require(written.has_value() && decodeProject(*written).has_value(), "an imported project can be saved and read");
    return 0;
}
