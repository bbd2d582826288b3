#!/usr/bin/env python3
"""Writes the golden files of the AWS layer's tests from botocore (an independent signer,
serializer and endpoint resolver). Run with a python that has botocore:

  python3 testing/aws/make_goldens.py
"""
import datetime
import io
import json
import os
import sys
from unittest import mock

import botocore.auth
import botocore.awsrequest
import botocore.credentials
import botocore.session

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'aws_sdk', 'tests', 'data')
PINNED = datetime.datetime(2026, 1, 2, 3, 4, 5)
KEY, SECRET = 'AKIDEXAMPLE', 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY'

SIGV4_CASES = [
    dict(name='ec2_query_post', signer='v4', service='ec2', region='us-east-1', method='POST',
         url='https://ec2.us-east-1.amazonaws.com/',
         headers={'Content-Type': 'application/x-www-form-urlencoded; charset=utf-8'},
         body='Action=DescribeVpcs&Version=2016-11-15&Filter.1.Name=vpc-id&Filter.1.Value.1=vpc-1'),
    dict(name='ssm_json_session_token', signer='v4', service='ssm', region='us-west-2',
         method='POST', url='https://ssm.us-west-2.amazonaws.com/', token='FQoGZXIvYXdzEXAMPLE',
         headers={'Content-Type': 'application/x-amz-json-1.1',
                  'X-Amz-Target': 'AmazonSSM.SendCommand'},
         body='{"DocumentName":"AWS-RunShellScript","InstanceIds":["i-1"]}'),
    dict(name='iam_empty_body_get', signer='v4', service='iam', region='us-east-1',
         method='GET', url='https://iam.amazonaws.com/?Version=2010-05-08&Action=GetUser',
         headers={}, body=''),
    dict(name='s3_put_unsigned_payload', signer='s3', service='s3', region='eu-west-1',
         method='PUT', url='https://s3.eu-west-1.amazonaws.com/my-bucket/dir/a%20b%2Bc.txt',
         headers={'Content-Type': 'text/plain'}, body='hello world', sign_body=False),
    dict(name='s3_get_tagging_signed_empty', signer='s3', service='s3', region='us-east-1',
         method='GET', url='https://s3.us-east-1.amazonaws.com/my-bucket?tagging=',
         headers={}, body='', sign_body=True),
    dict(name='ebs_streamed_unsigned_body', signer='v4', service='ebs', region='us-east-1',
         method='PUT',
         url='https://ebs.us-east-1.amazonaws.com/snapshots/snap-1/blocks/7',
         headers={'X-Amz-Data-Length': '16', 'X-Amz-Checksum': 'abc=',
                  'X-Amz-Checksum-Algorithm': 'SHA256'},
         body='0123456789abcdef', sign_body=False),
    dict(name='ec2_presigned_query', signer='v4-query', service='ec2', region='us-west-1',
         method='GET',
         url='https://ec2.us-west-1.amazonaws.com/?Action=CopySnapshot&Version=2016-11-15'
             '&SourceRegion=us-west-1&SourceSnapshotId=snap-1',
         headers={}, body='', expires=86400),
    dict(name='s3_presigned_query', signer='s3-query', service='s3', region='us-east-1',
         method='GET', url='https://s3.us-east-1.amazonaws.com/my-bucket/key.txt',
         headers={}, body='', expires=600, token='SESSIONTOKEN'),
]


def sign(case):
    creds = botocore.credentials.Credentials(KEY, SECRET, case.get('token'))
    kind = case['signer']
    if kind == 'v4':
        auth = botocore.auth.SigV4Auth(creds, case['service'], case['region'])
    elif kind == 's3':
        auth = botocore.auth.S3SigV4Auth(creds, case['service'], case['region'])
    elif kind == 'v4-query':
        auth = botocore.auth.SigV4QueryAuth(creds, case['service'], case['region'],
                                            expires=case['expires'])
    else:
        auth = botocore.auth.S3SigV4QueryAuth(creds, case['service'], case['region'],
                                              expires=case['expires'])
    req = botocore.awsrequest.AWSRequest(method=case['method'], url=case['url'],
                                         headers=dict(case['headers']),
                                         data=case['body'].encode())
    if case.get('sign_body') is False:
        req.context['payload_signing_enabled'] = False
        if kind == 's3':
            req.context['client_config'] = mock.Mock(s3={'payload_signing_enabled': False})
    elif kind == 's3':
        req.context['client_config'] = mock.Mock(s3={'payload_signing_enabled': True})
    seen = {}
    real_canonical, real_sts = auth.canonical_request, auth.string_to_sign

    def canonical_request(r):
        seen['canonical'] = real_canonical(r)
        return seen['canonical']

    def string_to_sign(r, c):
        seen['sts'] = real_sts(r, c)
        return seen['sts']
    auth.canonical_request = canonical_request
    auth.string_to_sign = string_to_sign
    with mock.patch('botocore.auth.get_current_datetime', return_value=PINNED):
        auth.add_auth(req)
    canonical, sts = seen['canonical'], seen['sts']
    sig = auth.signature(sts, req)
    out = dict(case)
    out.update(canonical_request=canonical, string_to_sign=sts, signature=sig,
               pinned_ms=int((PINNED - datetime.datetime(1970, 1, 1)).total_seconds() * 1000),
               key=KEY, secret=SECRET)
    if 'Authorization' in req.headers:
        out['authorization'] = req.headers['Authorization']
    return out


def endpoints():
    s = botocore.session.get_session()
    with open(os.path.join(ROOT, 'aws_sdk', 'models', 'endpoints.json')) as f:
        parts = json.load(f)['partitions']
    out = []
    for p in parts:
        for region in p['regions']:
            for svc in ['ec2', 'iam', 'sts', 'cloudformation', 'rds', 'ssm', 'kms', 's3', 'ebs']:
                c = s.create_client(svc, region_name=region, aws_access_key_id='a',
                                    aws_secret_access_key='b')
                host = c.meta.endpoint_url.split('://', 1)[1]
                out.append({'partition': p['partition'], 'region': region, 'service': svc,
                            'host': host})
    return out


def codecs():
    """One operation per protocol: the request botocore serializes and a response it parses."""
    from botocore import serialize, parsers
    s = botocore.session.get_session()
    cases = []

    def ser(svc, op, params):
        model = s.get_service_model(svc)
        opm = model.operation_model(op)
        r = serialize.create_serializer(model.metadata['protocol'], include_validation=False) \
            .serialize_to_request(params, opm)
        body = r['body']
        if isinstance(body, dict):
            from urllib.parse import quote
            body = '&'.join('%s=%s' % (quote(k, safe='-_.~'), quote(str(v), safe='-_.~'))
                            for k, v in body.items())
        elif isinstance(body, bytes):
            body = body.decode()
        return {'method': r['method'], 'url_path': r['url_path'],
                'query': {k: v for k, v in r['query_string'].items()} if isinstance(
                    r['query_string'], dict) else r['query_string'],
                'headers': {k.lower(): v for k, v in r['headers'].items()}, 'body': body}

    def parse(svc, op, status, headers, body):
        model = s.get_service_model(svc)
        opm = model.operation_model(op)
        p = parsers.create_parser(model.metadata['protocol'])
        res = p.parse({'status_code': status, 'headers': headers, 'body': body.encode()},
                      opm.output_shape)
        res.pop('ResponseMetadata', None)
        return json.loads(json.dumps(res, default=str))

    cases.append({'protocol': 'ec2', 'service': 'ec2', 'operation': 'CreateVpc',
                  'request': ser('ec2', 'CreateVpc', {
                      'CidrBlock': '10.0.0.0/16', 'AmazonProvidedIpv6CidrBlock': False,
                      'TagSpecifications': [{'ResourceType': 'vpc', 'Tags': [
                          {'Key': 'Name', 'Value': 'a b&c'}, {'Key': 'k2', 'Value': ''}]}]})})
    ec2_body = ('<?xml version="1.0" encoding="UTF-8"?><DescribeVpcsResponse '
                'xmlns="http://ec2.amazonaws.com/doc/2016-11-15/"><requestId>r1</requestId>'
                '<vpcSet><item><vpcId>vpc-1</vpcId><cidrBlock>10.0.0.0/16</cidrBlock>'
                '<isDefault>true</isDefault><state>available</state><tagSet><item><key>Name</key>'
                '<value>n1</value></item></tagSet></item><item><vpcId>vpc-2</vpcId>'
                '<isDefault>false</isDefault></item></vpcSet></DescribeVpcsResponse>')
    cases.append({'protocol': 'ec2', 'service': 'ec2', 'operation': 'DescribeVpcs',
                  'response_body': ec2_body,
                  'parsed': parse('ec2', 'DescribeVpcs', 200, {}, ec2_body)})
    cases.append({'protocol': 'query', 'service': 'iam', 'operation': 'CreateRole',
                  'request': ser('iam', 'CreateRole', {
                      'RoleName': 'r1', 'AssumeRolePolicyDocument': '{"Version":"2012-10-17"}',
                      'Tags': [{'Key': 'a', 'Value': 'b'}], 'MaxSessionDuration': 3600})})
    iam_body = ('<ListRolePoliciesResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">'
                '<ListRolePoliciesResult><PolicyNames><member>p1</member><member>p2</member>'
                '</PolicyNames><IsTruncated>true</IsTruncated><Marker>m</Marker>'
                '</ListRolePoliciesResult></ListRolePoliciesResponse>')
    cases.append({'protocol': 'query', 'service': 'iam', 'operation': 'ListRolePolicies',
                  'response_body': iam_body,
                  'parsed': parse('iam', 'ListRolePolicies', 200, {}, iam_body)})
    cases.append({'protocol': 'json', 'service': 'ssm', 'operation': 'SendCommand',
                  'request': ser('ssm', 'SendCommand', {
                      'DocumentName': 'AWS-RunShellScript', 'InstanceIds': ['i-1', 'i-2'],
                      'Parameters': {'commands': ['echo hi']}, 'TimeoutSeconds': 600})})
    ssm_body = json.dumps({'CommandId': 'c1', 'InstanceId': 'i-1', 'Status': 'Success',
                           'ResponseCode': 0, 'StandardOutputContent': 'hi\n'})
    cases.append({'protocol': 'json', 'service': 'ssm', 'operation': 'GetCommandInvocation',
                  'response_body': ssm_body,
                  'parsed': parse('ssm', 'GetCommandInvocation', 200, {}, ssm_body)})
    cases.append({'protocol': 'rest-xml', 'service': 's3', 'operation': 'PutBucketTagging',
                  'request': ser('s3', 'PutBucketTagging', {
                      'Bucket': 'b1', 'Tagging': {'TagSet': [{'Key': 'k', 'Value': 'v<1>'}]}})})
    s3_body = ('<ListAllMyBucketsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Owner>'
               '<ID>o1</ID></Owner><Buckets><Bucket><Name>b1</Name><CreationDate>'
               '2020-01-02T03:04:05.000Z</CreationDate></Bucket><Bucket><Name>b2</Name>'
               '</Bucket></Buckets></ListAllMyBucketsResult>')
    cases.append({'protocol': 'rest-xml', 'service': 's3', 'operation': 'ListBuckets',
                  'response_body': s3_body,
                  'parsed': parse('s3', 'ListBuckets', 200, {}, s3_body)})
    cases.append({'protocol': 'rest-json', 'service': 'ebs', 'operation': 'StartSnapshot',
                  'request': ser('ebs', 'StartSnapshot', {
                      'VolumeSize': 8, 'Description': 'd', 'Encrypted': True,
                      'Tags': [{'Key': 'k', 'Value': 'v'}], 'Timeout': 60})})
    cases.append({'protocol': 'rest-json', 'service': 'ebs', 'operation': 'GetSnapshotBlock',
                  'request': ser('ebs', 'GetSnapshotBlock', {
                      'SnapshotId': 'snap-1', 'BlockIndex': 7, 'BlockToken': 'tok/+='})})
    ebs_body = json.dumps({'Blocks': [{'BlockIndex': 1, 'BlockToken': 't1'}],
                           'ExpiryTime': 1700000000.5, 'VolumeSize': 8, 'BlockSize': 524288,
                           'NextToken': 'n'})
    cases.append({'protocol': 'rest-json', 'service': 'ebs', 'operation': 'ListSnapshotBlocks',
                  'response_body': ebs_body,
                  'parsed': parse('ebs', 'ListSnapshotBlocks', 200, {}, ebs_body)})
    return cases


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in (('sigv4_goldens.json', [sign(c) for c in SIGV4_CASES]),
                       ('endpoint_goldens.json', endpoints()),
                       ('codec_goldens.json', codecs())):
        with open(os.path.join(OUT, name), 'w') as f:
            json.dump(data, f, indent=1, sort_keys=True)
            f.write('\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
