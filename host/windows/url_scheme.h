// Registration of the program as the handler of "orvel:" links.
#pragma once

namespace orvel::host {

// Writes HKCU\Software\Classes\orvel anew: the default value
// "URL:Orvel Protocol", an empty "URL Protocol", and under shell\open\command
// "\"<this executable>\" \"%1\"". Silent on every failure; writes nothing when
// the executable's path does not fit in 260 characters (a cut path would
// register some other file). Main thread.
void RegisterUrlScheme();

}  // namespace orvel::host
