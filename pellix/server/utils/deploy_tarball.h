// Unpacking a software tarball into a directory with tar, keeping owners,
// permissions, ACLs, SELinux labels and capabilities.
#ifndef PELLIX_SERVER_UTILS_DEPLOY_TARBALL_H_
#define PELLIX_SERVER_UTILS_DEPLOY_TARBALL_H_

#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/exec_util.h"

namespace pellix::server::utils {

// tar's arguments for unpacking tarballPath into destDir without the
// excluded paths; gzip tarballs ("*.gz") through pigz when it is there.
util::utils::Args TarballArgs(const std::string& tarballPath, const std::string& destDir,
                              const std::vector<std::string>& exclude);

// Unpacks the tarball when it is an existing regular file (a missing one is
// only logged); a failing tar is returned.
util::errors::Error DeployTarball(const std::string& tarballPath, const std::string& destDir,
                                  const std::vector<std::string>& exclude);

// DeployTarball whose failing tar ends the program.
void MaybeDeployTarball(const std::string& tarballPath, const std::string& destDir,
                        const std::vector<std::string>& exclude);

}  // namespace pellix::server::utils

#endif  // PELLIX_SERVER_UTILS_DEPLOY_TARBALL_H_
