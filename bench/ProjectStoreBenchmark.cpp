// The project store on the project of a long production: opening (locate,
// load, validate) and saving its folder, and writing one recovery snapshot,
// which runs on the interface thread while the user types.

#include "Benchmark.h"
#include "LargeProject.h"

#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"

#include <QTemporaryDir>

#include <cstdio>

namespace quillora::bench {
namespace {

bool runProjectStoreBenchmark()
{
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const QString folder = parent.filePath(QStringLiteral("Benchmark"));
    const auto created = createLargeProjectFolder(folder);
    if (!created)
        return false;
    // Each open replaces this copy, so the saves and the snapshots work on the project as last
    // loaded.
    Project project = created->project;

    const double open = bestSeconds(10, [&] {
        const auto loaded = ProjectStore::loadProject(folder);
        if (loaded)
            project = loaded->project;
        return loaded.has_value();
    });
    // Every pass rewrites the same project file in the folder that the opens read.
    const double save = bestSeconds(10, [&] {
        return ProjectStore::saveProject(project, folder, created->projectFile).has_value();
    });
    // The callback captures the project by reference, so it hands back whatever was last loaded.
    RecoveryManager recovery(folder, [&]() -> std::optional<Project> { return project; });
    const double snapshot = bestSeconds(10, [&] { return recovery.writeSnapshot(project).has_value(); });
    // Called before the results are checked, so it runs whether or not a measurement failed.
    recovery.finish();
    if (open < 0 || save < 0 || snapshot < 0) {
        std::printf("the project store failed\n");
        return false;
    }
    // Times are in seconds and are reported in milliseconds: 0.042 s shows as 42 ms.
    report(QStringLiteral("project store open (locate + load + validate)"), open * 1000, QStringLiteral("ms"));
    report(QStringLiteral("project store save (encode + durable write)"), save * 1000, QStringLiteral("ms"));
    report(QStringLiteral("recovery snapshot write"), snapshot * 1000, QStringLiteral("ms (target < 100)"));
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("project-store"),
                                           QStringLiteral("open and save a 5,000-line project folder, write one "
                                                          "recovery snapshot"),
                                           runProjectStoreBenchmark});

} // namespace
} // namespace quillora::bench
