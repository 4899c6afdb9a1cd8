#pragma once

#include <QUrl>

#include <optional>

#include "common/same_site.h"

namespace orvel {

// The address on the configured site that an app link leads to, or nothing
// when it leads elsewhere (the first rule that applies wins):
//  1. a link of the site itself: the link unchanged;
//  2. a scheme other than "orvel": nothing;
//  3. a "url" query parameter: that address when it is of the site, else nothing;
//  4. the path without one leading "/", percent-decoded, when it is a full
//     address of the site;
//  5. an empty path or "/": the configured address itself;
//  6. otherwise the configured address with the link's path appended, and
//     the link's query and fragment where they are not empty.
// The authority of an "orvel" link is never used. A link that cannot be
// parsed has no target.
std::optional<QUrl> resolveAppLinkTarget(const QUrl& appUrl, const QUrl& link);

}  // namespace orvel
