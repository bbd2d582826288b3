#include "pellix/go/cloud/cluster_creator.h"

int main(int argc, char** argv) { return pellix::go::cloud::RunClusterCreator(argc, argv); }
