#pragma once

#include <optional>
#include <string>
#include <vector>

#include "instance_endpoint.h"

namespace orvel::links {

// The link on a command line: the first argument that is an address in the
// "orvel" scheme or an "http"/"https" address (a link to the site; the core
// decides whether it is the configured one). Nothing when there is none.
std::optional<std::string> CommandLineLink(const std::vector<std::string>& arguments);

// Offers this process's command-line link to an instance that already runs.
// True only when that instance confirmed it took the link; false when there
// is no link, no instance listening, or anything failed on the way. Creates
// nothing: a missing instance folder simply means no instance runs.
//
// Plain POSIX calls, no toolkit: it runs before the UI toolkit exists.
// Blocks the calling thread for at most a few seconds.
bool HandOffLink(const std::vector<std::string>& arguments);

// Asks the instance that holds the instance lock to bring its window
// forward. That instance may still be starting, so a refused connection is
// tried again for a short while. True when it confirmed.
bool AskRunningInstanceToShow(const InstanceEndpoint& endpoint);

// Sends one encoded message over the instance socket and waits (bounded)
// for the confirmation. The listening side must run as this user.
bool SendToRunningInstance(const std::string& socketPath, const std::string& message);

}  // namespace orvel::links
