#!/usr/bin/env python3
"""Network, image and bucket of a cluster on the local AWS, and what a cluster stack made.

  cluster_env.py URL KEY SECRET setup REGION ZONE CIDR BUCKET
      makes a VPC, a subnet in ZONE with CIDR, a security group and a bucket, picks an
      image, and prints {"vpc", "subnet", "security_group", "image", "bucket"} as JSON.
  cluster_env.py URL KEY SECRET inspect REGION STACK
      prints the stack's status, tags and outputs, its resources, the state of its
      instances, the addresses of its network interfaces and its instance profiles' roles.
  cluster_env.py URL KEY SECRET left REGION STACK FILE
      FILE holds what inspect printed of STACK; prints a JSON list of "TYPE ID" of the
      stack and of its resources that still exist (an instance: one not terminated).
"""
import json
import sys

import boto3
import botocore.exceptions


def main(argv):
    url, key, secret, what, region = argv[1:6]
    kw = dict(endpoint_url=url, region_name=region, aws_access_key_id=key,
              aws_secret_access_key=secret)
    ec2 = boto3.client('ec2', **kw)
    if what == 'setup':
        zone, cidr, bucket = argv[6:9]
        vpc = ec2.create_vpc(CidrBlock='10.0.0.0/16')['Vpc']['VpcId']
        subnet = ec2.create_subnet(VpcId=vpc, CidrBlock=cidr,
                                   AvailabilityZone=zone)['Subnet']['SubnetId']
        sg = ec2.create_security_group(GroupName='cluster', Description='cluster',
                                       VpcId=vpc)['GroupId']
        image = ec2.describe_images(Owners=['amazon'])['Images'][0]['ImageId']
        boto3.client('s3', **kw).create_bucket(Bucket=bucket)
        print(json.dumps({'vpc': vpc, 'subnet': subnet, 'security_group': sg, 'image': image,
                          'bucket': bucket}))
        return 0
    stack_name = argv[6]
    cf = boto3.client('cloudformation', **kw)
    iam = boto3.client('iam', **kw)
    if what == 'left':
        print(json.dumps(left(cf, ec2, iam, stack_name, json.load(open(argv[7])))))
        return 0
    stack = cf.describe_stacks(StackName=stack_name)['Stacks'][0]
    out = {'status': stack['StackStatus'],
           'tags': {t['Key']: t['Value'] for t in stack.get('Tags', [])},
           'outputs': {o['OutputKey']: o['OutputValue'] for o in stack.get('Outputs', [])},
           'resources': {}, 'instances': {}, 'addresses': {}, 'profiles': {}}
    for r in cf.list_stack_resources(StackName=stack_name)['StackResourceSummaries']:
        out['resources'][r['LogicalResourceId']] = [r['ResourceType'], r['PhysicalResourceId']]
    by_type = {}
    for logical, (rtype, physical) in out['resources'].items():
        by_type.setdefault(rtype, []).append((logical, physical))
    ids = [p for _, p in by_type.get('AWS::EC2::Instance', [])]
    if ids:
        for res in ec2.describe_instances(InstanceIds=ids)['Reservations']:
            for i in res['Instances']:
                out['instances'][i['InstanceId']] = [i['State']['Name'],
                                                      i.get('PrivateIpAddress', ''),
                                                      i.get('SubnetId', '')]
    enis = by_type.get('AWS::EC2::NetworkInterface', [])
    if enis:
        found = ec2.describe_network_interfaces(
            NetworkInterfaceIds=[p for _, p in enis])['NetworkInterfaces']
        ip = {n['NetworkInterfaceId']: (n['PrivateIpAddress'], n['SubnetId']) for n in found}
        for logical, physical in enis:
            out['addresses'][logical] = list(ip[physical])
    for _, physical in by_type.get('AWS::IAM::InstanceProfile', []):
        profile = iam.get_instance_profile(InstanceProfileName=physical)['InstanceProfile']
        out['profiles'][physical] = [r['RoleName'] for r in profile['Roles']]
    print(json.dumps(out))
    return 0


def left(cf, ec2, iam, stack_name, inspected):
    def exists(look):
        try:
            return bool(look())
        except botocore.exceptions.ClientError:
            return False
    looks = {
        'AWS::EC2::Instance': lambda i: [x for r in ec2.describe_instances(
            InstanceIds=[i])['Reservations'] for x in r['Instances']
            if x['State']['Name'] != 'terminated'],
        'AWS::EC2::Volume': lambda i: ec2.describe_volumes(VolumeIds=[i])['Volumes'],
        'AWS::EC2::NetworkInterface': lambda i: ec2.describe_network_interfaces(
            NetworkInterfaceIds=[i])['NetworkInterfaces'],
        'AWS::EC2::LaunchTemplate': lambda i: ec2.describe_launch_templates(
            LaunchTemplateIds=[i])['LaunchTemplates'],
        'AWS::IAM::Role': lambda i: iam.get_role(RoleName=i)['Role'],
        'AWS::IAM::InstanceProfile': lambda i: iam.get_instance_profile(
            InstanceProfileName=i)['InstanceProfile'],
    }
    out = []
    if exists(lambda: [s for s in cf.describe_stacks(StackName=stack_name)['Stacks']
                       if s['StackStatus'] != 'DELETE_COMPLETE']):
        out.append('AWS::CloudFormation::Stack ' + stack_name)
    for rtype, physical in inspected['resources'].values():
        # A type without a look counts as left: nothing may go unchecked.
        if rtype not in looks or exists(lambda: looks[rtype](physical)):
            out.append(rtype + ' ' + physical)
    return sorted(out)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
