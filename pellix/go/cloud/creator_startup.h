// What tarvex_cloud_cluster_creator sets up before it reads its command
// line: the flags and tables of the node-agent and management-server
// packages it links.
#ifndef PELLIX_GO_CLOUD_CREATOR_STARTUP_H_
#define PELLIX_GO_CLOUD_CREATOR_STARTUP_H_

namespace pellix::go::cloud {

// Runs once; later calls do nothing.
void InitCreatorLinkedModules();

}  // namespace pellix::go::cloud

#endif  // PELLIX_GO_CLOUD_CREATOR_STARTUP_H_
