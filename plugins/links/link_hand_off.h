#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance_endpoint.h"

namespace orvel::links {

// The link on a command line: the first argument that is an address in the
// "orvel" scheme or an "http"/"https" address (a link to the site; the core
// decides whether it is the configured one). Nothing when there is none.
std::optional<std::string> CommandLineLink(const std::vector<std::string>& arguments);

// How offering the command-line link to a running instance ended.
enum class HandOffResult {
  Taken,            // the instance confirmed it took the link
  NobodyListening,  // there is a link, and no instance listens (yet)
  NotTaken,         // no link to hand, or an instance listened but did not confirm
};

// Offers this process's command-line link to an instance that already runs.
// Creates nothing: a missing instance folder simply means no instance runs.
//
// Plain POSIX calls, no toolkit: it runs before the UI toolkit exists.
// Blocks the calling thread for at most a few seconds.
HandOffResult HandOffLink(const std::vector<std::string>& arguments);

// Waits between two attempts of HandToStartingInstance.
using RetryPause = std::function<void()>;

// For a start that found the instance lock held: hands `link` to the
// instance that holds it, or, without a link, asks it to bring its window
// forward. That instance takes the lock before it listens, so a start in
// that gap finds nobody listening: the message is sent again for 3 seconds
// (60 attempts, `pause` between them; 50 ms when unset). A connection that
// fails otherwise ends the attempts. True when the instance confirmed.
bool HandToStartingInstance(const InstanceEndpoint& endpoint,
                            const std::optional<std::string>& link, const RetryPause& pause = {});

// Sends one encoded message over the instance socket and waits (bounded)
// for the confirmation. The listening side must run as this user.
bool SendToRunningInstance(const std::string& socketPath, const std::string& message);

}  // namespace orvel::links
