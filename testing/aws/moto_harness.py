#!/usr/bin/env python3
"""Local AWS for tests: moto's server on 127.0.0.1 (ephemeral port) with signature and policy
checks on, behind a thin scriptable shim.

Prints one JSON line on stdout once ready, then serves until stdin closes:
  {"endpoint": "http://127.0.0.1:P" (the shim), "moto": "http://127.0.0.1:Q",
   "access_key": ..., "secret_key": ..., "account_id": ..., "role_arn": ..., "cp_role_arn": ...}

The shim forwards every request to moto unchanged, except when a rule matches. Rules are
added with POST /_shim/rules (a JSON list) and cleared with POST /_shim/clear. A rule:
  {"match": {"action": "DescribeVpcs" | "target": "AmazonSSM.SendCommand" |
             "path_prefix": "/snapshots" | "method": "PUT" |
             "query": "tagging",           # a text the raw query string holds
             "body": "VolumeId.1="},       # a text the request body holds
   "times": 1,                       # how often it applies (default: always)
   "status": 503, "body": "...", "headers": {...}   # the answer to give, or
   "drop": true,                     # close the connection without answering, or
   "drop_answer": true}              # forward it, then close without answering
CloudFormation's CreateStack keeps its ClientRequestToken promise, which moto does not: a repeat
with a token already seen gets the first answer again.
Requests the shim saw are listed by GET /_shim/log (method, path, query, action or target, and
any body of at most 1 MiB, the most a template may have).

moto's own gaps that no answer can cover are closed in place: an instance's block device without
a size gets the 8 GiB of moto's default root volume, and one of a provisioned-IOPS type without
IOPS gets the least IOPS AWS accepts, as AWS takes them from the image; a stack's network
interface gets the primary address and groups its template gives, and is attached to the
instance that names it; a stack's deletion deletes its volumes and network interfaces; a volume detach that names no instance detaches it from its holder. An EBS block whose
x-amz-Checksum is not the base64 SHA-256 of its bytes is refused as AWS refuses it, and the
signature of a request without a body is checked over the empty body that was signed; EBS block indexes are
answered as numbers; every grantee of an S3 grant header is listed in the bucket's ACL.
"""
import base64
import hashlib
import http.client
import http.server
import json
import os
import re
import socketserver
import sys
import threading
import urllib.parse

os.environ.setdefault('MOTO_ALLOW_NONEXISTENT_REGION', 'true')

from moto.moto_server.threaded_moto_server import ThreadedMotoServer  # noqa: E402

EBS_BLOCK = re.compile(r'^/snapshots/[^/]+/blocks/[0-9]+$')

ADMIN_POLICY = json.dumps({'Version': '2012-10-17',
                           'Statement': [{'Effect': 'Allow', 'Action': '*', 'Resource': '*'}]})


def patch_moto():
    from moto.ec2.models import instances

    def add_block_device(self, size, device_path, snapshot_id, encrypted,
                         delete_on_termination, kms_key_id, volume_type):
        volume = self.ec2_backend.create_volume(
            size=size if size or snapshot_id else 8, zone_name=self._placement.zone,
            snapshot_id=snapshot_id, encrypted=encrypted, kms_key_id=kms_key_id,
            volume_type=volume_type, iops=100 if volume_type in ('io1', 'io2') else None)
        self.ec2_backend.attach_volume(volume.id, self.id, device_path, delete_on_termination)

    instances.Instance.add_block_device = add_block_device

    # AWS detaches a volume from whatever holds it when the request names no instance.
    from moto.ec2.models import elastic_block_store as ebs
    detach = ebs.EBSBackend.detach_volume

    def detach_volume(self, volume_id, instance_id, device_path):
        volume = self.get_volume(volume_id)
        if not instance_id and volume.attachment:
            instance_id = volume.attachment.instance.id
        return detach(self, volume_id, instance_id, device_path)

    ebs.EBSBackend.detach_volume = detach_volume

    # moto checks the signature of a request without a body (a GET, an EBS completion) over
    # its parsed parameters as if they were the body; the body that was signed is empty.
    from moto.iam import access_control
    make_request = access_control.IAMRequestBase._create_aws_request

    def create_aws_request(self):
        request = make_request(self)
        content_type = {k.lower(): v for k, v in self._headers.items()}.get('content-type', '')
        if not self._body and 'x-www-form-urlencoded' not in content_type:
            request.data = b''
        return request

    access_control.IAMRequestBase._create_aws_request = create_aws_request

    # EBS block indexes are numbers in AWS's answers; moto keeps the path's text.
    from moto.ebs import models as ebs_direct
    put_block = ebs_direct.EBSBackend.put_snapshot_block
    get_block = ebs_direct.EBSBackend.get_snapshot_block

    def put_snapshot_block(self, snapshot_id, block_index, *args, **kwargs):
        return put_block(self, snapshot_id, int(block_index), *args, **kwargs)

    def get_snapshot_block(self, snapshot_id, block_index):
        return get_block(self, snapshot_id, int(block_index))

    ebs_direct.EBSBackend.put_snapshot_block = put_snapshot_block
    ebs_direct.EBSBackend.get_snapshot_block = get_snapshot_block

    # An S3 ACL lists every grantee of a grant header; moto answers only the first of each.
    from moto.s3 import models as s3_models, responses as s3_responses
    acl_from_headers = s3_responses.S3Response._acl_from_headers

    def acl_one_grant_per_grantee(self, headers):
        acl = acl_from_headers(self, headers)
        if acl is None or not getattr(acl, 'grants', None):
            return acl
        return s3_models.FakeAcl([s3_models.FakeGrant([grantee], [permission])
                                  for grant in acl.grants for grantee in grant.grantees
                                  for permission in grant.permissions])

    s3_responses.S3Response._acl_from_headers = acl_one_grant_per_grantee

    # Network interfaces of a stack: their primary address and groups, and the instances
    # they are attached to.
    from moto.ec2.models import elastic_network_interfaces as enis
    make_eni = enis.NetworkInterface.create_from_cloudformation_json.__func__

    def eni_from_template(cls, resource_name, cloudformation_json, account_id, region_name,
                          **kwargs):
        props = dict(cloudformation_json.get('Properties', {}))
        for address in props.get('PrivateIpAddresses', []):
            if str(address.get('Primary')).lower() == 'true':
                props.setdefault('PrivateIpAddress', address.get('PrivateIpAddress'))
        if 'GroupSet' in props:
            props.setdefault('SecurityGroups', props['GroupSet'])
        return make_eni(cls, resource_name, dict(cloudformation_json, Properties=props),
                        account_id, region_name, **kwargs)

    enis.NetworkInterface.create_from_cloudformation_json = classmethod(eni_from_template)
    make_instance = instances.Instance.create_from_cloudformation_json.__func__

    def instance_from_template(cls, resource_name, cloudformation_json, account_id,
                               region_name, **kwargs):
        instance = make_instance(cls, resource_name, cloudformation_json, account_id,
                                 region_name, **kwargs)
        backend = instance.ec2_backend
        for nic in cloudformation_json.get('Properties', {}).get('NetworkInterfaces', []):
            if not nic.get('NetworkInterfaceId'):
                continue
            index = int(nic.get('DeviceIndex', 0))
            old = instance.nics.get(index)
            if old is not None:
                instance.detach_eni(old)
                backend.delete_network_interface(old.id)
            instance.attach_eni(backend.get_network_interface(nic['NetworkInterfaceId']), index)
        return instance

    instances.Instance.create_from_cloudformation_json = classmethod(instance_from_template)

    # Deleting a stack deletes its volumes and network interfaces, as in AWS; moto keeps
    # them. A volume still attached fails, and the stack's deletion tries it again after
    # the instances.
    def volume_delete(self, account_id=None, region_name=None):
        self.ec2_backend.delete_volume(self.id)

    ebs.Volume.delete = volume_delete
    eni_delete = enis.NetworkInterface.delete

    def eni_delete_once(self, account_id=None, region_name=None):
        if self.id in self.ec2_backend.enis:
            eni_delete(self)

    enis.NetworkInterface.delete = eni_delete_once


class Shim:
    def __init__(self, moto_port):
        self.moto_port = moto_port
        self.rules = []
        self.log = []
        self.create_stack_answers = {}
        self.lock = threading.Lock()

    def take_rule(self, method, path, action, target, body=b'', query=''):
        with self.lock:
            entry = {'method': method, 'path': path, 'action': action, 'target': target,
                     'query': query}
            if body and len(body) <= 1048576:
                entry['body'] = body.decode('utf-8', 'replace')
            self.log.append(entry)
            for r in self.rules:
                m = r.get('match', {})
                if 'action' in m and m['action'] != action:
                    continue
                if 'target' in m and m['target'] != target:
                    continue
                if 'path_prefix' in m and not path.startswith(m['path_prefix']):
                    continue
                if 'method' in m and m['method'] != method:
                    continue
                if 'query' in m and m['query'] not in query:
                    continue
                if 'body' in m and m['body'] not in body.decode('utf-8', 'replace'):
                    continue
                if r.get('times') is not None:
                    if r['times'] <= 0:
                        continue
                    r['times'] -= 1
                return r
        return None


def make_handler(shim):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, *args):
            pass

        def _control(self, body):
            if self.path == '/_shim/rules' and self.command == 'POST':
                with shim.lock:
                    shim.rules.extend(json.loads(body or b'[]'))
                return self._answer(200, b'{"status":"ok"}', {})
            if self.path == '/_shim/clear' and self.command == 'POST':
                with shim.lock:
                    shim.rules.clear()
                    shim.log.clear()
                return self._answer(200, b'{"status":"ok"}', {})
            if self.path == '/_shim/log':
                with shim.lock:
                    data = json.dumps(shim.log).encode()
                return self._answer(200, data, {'Content-Type': 'application/json'})
            return self._answer(404, b'', {})

        def _answer(self, status, body, headers):
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(body)

        def _handle(self):
            length = int(self.headers.get('Content-Length') or 0)
            body = self.rfile.read(length) if length else b''
            if self.path.startswith('/_shim/'):
                return self._control(body)
            action = ''
            url = urllib.parse.urlsplit(self.path)
            q = urllib.parse.parse_qs(url.query)
            if 'Action' in q:
                action = q['Action'][0]
            elif body and 'x-www-form-urlencoded' in (self.headers.get('Content-Type') or ''):
                form = urllib.parse.parse_qs(body.decode('utf-8', 'replace'))
                action = form.get('Action', [''])[0]
            target = self.headers.get('X-Amz-Target') or ''
            rule = shim.take_rule(self.command, url.path, action, target, body, url.query)
            token = ''
            if action == 'CreateStack' and body:
                form = urllib.parse.parse_qs(body.decode('utf-8', 'replace'))
                token = form.get('ClientRequestToken', [''])[0]
                with shim.lock:
                    seen = shim.create_stack_answers.get(token) if token else None
                if seen is not None:
                    return self._answer(seen[0], seen[1], seen[2])
            if rule is None and self.command == 'PUT' and EBS_BLOCK.match(url.path):
                # AWS refuses a block whose SHA-256 is not the one named; moto takes any.
                want = self.headers.get('x-amz-Checksum') or ''
                got = base64.b64encode(hashlib.sha256(body).digest()).decode()
                if want != got:
                    return self._answer(400, json.dumps({
                        'message': 'The checksum of the block does not match.',
                        'Reason': 'INVALID_CHECKSUM'}).encode(),
                        {'Content-Type': 'application/json',
                         'x-amzn-ErrorType': 'ValidationException'})
            if rule is not None and not rule.get('drop_answer'):
                if rule.get('drop'):
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                return self._answer(rule.get('status', 200),
                                    rule.get('body', '').encode(), rule.get('headers', {}))
            # Longer than any client's own time-out: the shim never gives up first, which
            # would leave the client to send a request again that moto may have carried out.
            conn = http.client.HTTPConnection('127.0.0.1', shim.moto_port, timeout=300)
            headers = {k: v for k, v in self.headers.items()}
            conn.request(self.command, self.path, body=body, headers=headers)
            resp = conn.getresponse()
            data = resp.read()
            if token and resp.status == 200:
                with shim.lock:
                    shim.create_stack_answers[token] = (
                        resp.status, data, {k: v for k, v in resp.getheaders()
                                            if k.lower() == 'content-type'})
            if rule is not None and rule.get('drop_answer'):
                conn.close()
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.send_response(resp.status)
            length = str(len(data))
            for k, v in resp.getheaders():
                if k.lower() == 'content-length' and self.command == 'HEAD':
                    length = v  # the size of what a GET would answer
                if k.lower() in ('content-length', 'transfer-encoding', 'connection'):
                    continue
                self.send_header(k, v)
            self.send_header('Content-Length', length)
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(data)
            conn.close()

        do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _handle

    return Handler


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    # A client's burst of connections on a loaded machine: the default backlog of 5 drops
    # SYNs (a second or more each) as moto's own server, with 128, does not.
    request_queue_size = 128


def main():
    patch_moto()
    moto = ThreadedMotoServer(ip_address='127.0.0.1', port=0, verbose=False)
    moto.start()
    _, moto_port = moto.get_host_and_port()
    moto_url = 'http://127.0.0.1:%d' % moto_port

    import boto3
    kw = dict(endpoint_url=moto_url, region_name='us-east-1', aws_access_key_id='setup',
              aws_secret_access_key='setup')
    iam = boto3.client('iam', **kw)
    iam.create_user(UserName='tester')
    iam.put_user_policy(UserName='tester', PolicyName='admin', PolicyDocument=ADMIN_POLICY)
    key = iam.create_access_key(UserName='tester')['AccessKey']
    trust = json.dumps({'Version': '2012-10-17', 'Statement': [{
        'Effect': 'Allow', 'Principal': {'AWS': '*'}, 'Action': 'sts:AssumeRole'}]})
    role = iam.create_role(RoleName='deploy-role', AssumeRolePolicyDocument=trust)['Role']
    iam.put_role_policy(RoleName='deploy-role', PolicyName='admin', PolicyDocument=ADMIN_POLICY)
    cp = iam.create_role(RoleName='control-plane-role', AssumeRolePolicyDocument=trust)['Role']
    iam.put_role_policy(RoleName='control-plane-role', PolicyName='admin',
                        PolicyDocument=ADMIN_POLICY)
    account = role['Arn'].split(':')[4]

    # From here on every request must be signed by a known key and allowed by policy.
    conn = http.client.HTTPConnection('127.0.0.1', moto_port)
    conn.request('POST', '/moto-api/reset-auth', body=b'0')
    conn.getresponse().read()
    conn.close()

    shim = Shim(moto_port)
    server = ThreadingServer(('127.0.0.1', 0), make_handler(shim))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    info = {'endpoint': 'http://127.0.0.1:%d' % server.server_address[1], 'moto': moto_url,
            'access_key': key['AccessKeyId'], 'secret_key': key['SecretAccessKey'],
            'account_id': account, 'role_arn': role['Arn'], 'cp_role_arn': cp['Arn']}
    sys.stdout.write(json.dumps(info) + '\n')
    sys.stdout.flush()
    sys.stdin.read()  # until the test closes the pipe
    server.shutdown()
    moto.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
