// What the host needs of the operating system beyond its standard library: each system has its
// own implementation beside this header (linux/ here).
#pragma once

#include <string>

namespace qhost::platform {

// Whether the file at path holds every range its executable headers name (headers, segments,
// sections), so that loading it never reads past its end. False with why (a sentence for the
// user) when it does not, or is not a shared object of this system at all.
bool checkPluginFile(const std::string& path, std::string& why);

// Files removed when the process is stopped from outside (interrupt, termination, hang-up)
// before they are finished: a render's hidden partial output. The process then ends as the
// signal would have ended it. At most a few files at a time; forget a file once it has been
// renamed into place or removed.
void removeIfInterrupted(const std::string& path);
void forgetIfInterrupted(const std::string& path);

}  // namespace qhost::platform
