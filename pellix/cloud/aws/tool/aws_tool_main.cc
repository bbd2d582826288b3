#include "pellix/cloud/aws/tool/aws_tool.h"

int main(int argc, char** argv) {
  return tarvex::pellix::cloud::aws::AwsToolMain(argc, argv, nullptr);
}
