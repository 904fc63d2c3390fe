/*
 * Builds the window picker's grouped list from the catalog, the selection and the search text.
 * Items are gathered first, then narrowed by the search, sorted, gathered into groups, and the
 * groups sorted last. The selected window's availability is settled before the search runs, and
 * the title used for sorting is the one the list shows. Nothing is stored: the input refers to the
 * caller's data, which must outlive the call.
 */
#include "ZentavoApp/Settings/WindowPicker.h"

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/TextSearch.h"
#include "ZentavoCore/Previews/SourcePreviewWindowPickerPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>

namespace zentavo::app {

std::string windowTitle(const core::SourcePreviewWindowDescriptor& window) {
    // A title that trims to nothing counts as missing, so a window of the application Notes is
    // then listed as "Untitled Notes Window".
    std::string title = trimming(window.title);
    if (!title.empty()) return title;
    return "Untitled " + window.applicationName + " Window";
}

std::vector<WindowPickerGroup> windowGroups(const WindowPickerInput& input) {
    const auto& selected = input.selectedWindow;
    std::vector<WindowPickerItem> items;
    for (const auto& window : input.catalog) {
        if (!core::SourcePreviewWindowPickerPolicy::shouldPresent(window, selected)) continue;
        // Once the model declared the selected window invalid, a live entry under its reference is
        // not offered: the selection is shown only as the unavailable item.
        if (input.selectedWindowInvalidated && selected && window.reference == *selected) continue;
        items.push_back({window, true});
    }
    if (selected && input.selectedWindowPresentation) {
        // Looked up before the search narrows the list; afterwards, a live selected window that
        // merely failed to match would be taken for a lost one.
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [&](const WindowPickerItem& item) { return item.descriptor.reference == *selected; });
        // An invalidated selection had its live entry skipped in the loop above, so adding the
        // remembered one does not list it twice.
        if (input.selectedWindowInvalidated || !listed) items.push_back({*input.selectedWindowPresentation, false});
    }

    const std::string query = trimming(input.windowSearch);
    // A search of blanks alone trims to nothing and leaves the list whole.
    if (!query.empty()) {
        std::erase_if(items, [&query](const WindowPickerItem& item) {
            const auto& d = item.descriptor;
            return !(localizedCaseInsensitiveContains(d.title, query) || localizedCaseInsensitiveContains(d.applicationName, query) ||
                     (d.bundleIdentifier && localizedCaseInsensitiveContains(*d.bundleIdentifier, query)));
        });
    }

    // Sorting before grouping means that each group receives its items already in order. The id
    // settles equal names and titles, so the result does not depend on the catalog's order.
    std::stable_sort(items.begin(), items.end(), [](const WindowPickerItem& a, const WindowPickerItem& b) {
        if (const int byName = core::compareLocalizedCaseInsensitive(a.descriptor.applicationName, b.descriptor.applicationName);
            byName != 0)
            return byName < 0;
        if (const int byTitle = core::compareLocalizedCaseInsensitive(windowTitle(a.descriptor), windowTitle(b.descriptor)); byTitle != 0)
            return byTitle < 0;
        return canonicalCompare(a.id(), b.id()) < 0;
    });

    std::vector<WindowPickerGroup> groups;
    for (auto& item : items) {
        const std::string applicationID = item.descriptor.reference.applicationIdentity.id();
        // Matched by id rather than name, so two applications that share a name keep separate
        // groups.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const WindowPickerGroup& g) { return g.applicationID == applicationID; });
        if (group == groups.end()) {
            groups.push_back({applicationID, item.descriptor.applicationName, {}});
            // The push may have moved the vector's storage, so the iterator has to be taken again.
            group = std::prev(groups.end());
        }
        group->items.push_back(std::move(item));
    }
    // Groups stand in the order their first item appeared, which for equal names follows window
    // titles. If applications a and b are both called Notes and b has the earlier title, b's group
    // comes first until this sort puts a ahead by id.
    std::stable_sort(groups.begin(), groups.end(), [](const WindowPickerGroup& a, const WindowPickerGroup& b) {
        if (const int byName = core::compareLocalizedCaseInsensitive(a.applicationName, b.applicationName); byName != 0) return byName < 0;
        return canonicalCompare(a.applicationID, b.applicationID) < 0;
    });
    return groups;
}

}  // namespace zentavo::app
