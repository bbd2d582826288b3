#!/usr/bin/env python3
"""Adds the IAM identities of the permission-check tests to a running local AWS.

Usage: iam_fixtures.py ENDPOINT ACCESS_KEY SECRET_KEY ACTION[,ACTION...]
ACTIONS are the actions a cluster needs. Prints one JSON object:
  {"full":    {"key": ..., "secret": ...},   # user: every action (inline + attached)
   "partial": {"key": ..., "secret": ...},   # user: every action but the first
   "admin":   {"key": ..., "secret": ...},   # user: only the administrators group
   "role_full": ARN, "role_partial": ARN,    # roles: attached policies alike
   "docs": {"key": ..., "secret": ...}, "role_docs": ARN}
                                             # inline A then B, attached P then Q, each
                                             # allowing the action test:<its name>
Every identity may also read its own IAM policies, which the check needs.
"""
import json
import sys

import boto3

USER_READ = ['iam:GetUser', 'iam:ListGroupsForUser', 'iam:ListAttachedGroupPolicies',
             'iam:ListUserPolicies', 'iam:GetUserPolicy', 'iam:ListAttachedUserPolicies',
             'iam:GetPolicy', 'iam:GetPolicyVersion']
ROLE_READ = ['iam:ListRolePolicies', 'iam:GetRolePolicy', 'iam:ListAttachedRolePolicies',
             'iam:GetPolicy', 'iam:GetPolicyVersion']


def doc(actions, effect='Allow'):
    return json.dumps({'Version': '2012-10-17',
                       'Statement': [{'Effect': effect, 'Action': actions, 'Resource': '*'}]})


def main():
    endpoint, key, secret, actions = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    actions = actions.split(',')
    iam = boto3.client('iam', endpoint_url=endpoint, region_name='us-east-1',
                       aws_access_key_id=key, aws_secret_access_key=secret)
    out = {}

    def policy(name, document):
        return iam.create_policy(PolicyName=name, PolicyDocument=document)['Policy']['Arn']

    full_arn = policy('cluster-actions', doc(actions))
    partial_arn = policy('cluster-actions-but-one', doc(actions[1:]))

    def user(name, attached):
        iam.create_user(UserName=name)
        iam.put_user_policy(UserName=name, PolicyName='read-own', PolicyDocument=doc(USER_READ))
        if attached:
            iam.attach_user_policy(UserName=name, PolicyArn=attached)
        k = iam.create_access_key(UserName=name)['AccessKey']
        return {'key': k['AccessKeyId'], 'secret': k['SecretAccessKey']}

    out['full'] = user('validator-full', full_arn)
    out['partial'] = user('validator-partial', partial_arn)

    iam.create_group(GroupName='administrators')
    admin_arn = policy('AdministratorAccess', doc('*'))
    iam.attach_group_policy(GroupName='administrators', PolicyArn=admin_arn)
    iam.create_user(UserName='validator-admin')
    iam.add_user_to_group(GroupName='administrators', UserName='validator-admin')
    k = iam.create_access_key(UserName='validator-admin')['AccessKey']
    out['admin'] = {'key': k['AccessKeyId'], 'secret': k['SecretAccessKey']}

    trust = json.dumps({'Version': '2012-10-17', 'Statement': [{
        'Effect': 'Allow', 'Principal': {'AWS': '*'}, 'Action': 'sts:AssumeRole'}]})
    for name, attached in (('role_full', full_arn), ('role_partial', partial_arn)):
        role = iam.create_role(RoleName='validator-' + name.replace('_', '-'),
                               AssumeRolePolicyDocument=trust)['Role']
        iam.put_role_policy(RoleName=role['RoleName'], PolicyName='read-own',
                            PolicyDocument=doc(ROLE_READ))
        iam.attach_role_policy(RoleName=role['RoleName'], PolicyArn=attached)
        out[name] = role['Arn']
    p_arn = policy('P', doc(['test:P'] + USER_READ + ROLE_READ))
    q_arn = policy('Q', doc(['test:Q']))
    iam.create_user(UserName='validator-docs')
    iam.put_user_policy(UserName='validator-docs', PolicyName='A', PolicyDocument=doc(['test:A']))
    iam.put_user_policy(UserName='validator-docs', PolicyName='B', PolicyDocument=doc(['test:B']))
    iam.attach_user_policy(UserName='validator-docs', PolicyArn=p_arn)
    iam.attach_user_policy(UserName='validator-docs', PolicyArn=q_arn)
    k = iam.create_access_key(UserName='validator-docs')['AccessKey']
    out['docs'] = {'key': k['AccessKeyId'], 'secret': k['SecretAccessKey']}
    role = iam.create_role(RoleName='validator-docs', AssumeRolePolicyDocument=trust)['Role']
    iam.put_role_policy(RoleName='validator-docs', PolicyName='A', PolicyDocument=doc(['test:A']))
    iam.put_role_policy(RoleName='validator-docs', PolicyName='B', PolicyDocument=doc(['test:B']))
    iam.attach_role_policy(RoleName='validator-docs', PolicyArn=p_arn)
    iam.attach_role_policy(RoleName='validator-docs', PolicyArn=q_arn)
    out['role_docs'] = role['Arn']
    sys.stdout.write(json.dumps(out) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
