#!/usr/bin/python3
"""The checking GCP fake (compute_server.py) against hand-made requests: each
refusal the published descriptions call for, and the answers' shapes.

Exits 77 (a skip for CTest) with a message when the descriptions of
testing/gcp_apis are not installed.
"""
import http.client
import json
import os
import ssl
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gcp_descriptions  # noqa: E402

P = '/compute/v1/projects/p1'
ZONE = P + '/zones/us-east1-b'

# name, method, path, body (JSON value, text, or None), status, words of the answer
REFUSALS = [
    ('unknown member', 'POST', ZONE + '/disks', {'name': 'd1', 'sizeGB': '10'}, 400,
     'Unknown name \\"sizeGB\\" at \'resource\': Cannot find field.'),
    ('unknown nested member', 'POST', ZONE + '/instances',
     {'name': 'vm1', 'metadata': {'items': [{'key': 'k', 'val': 'v'}]}}, 400,
     'Unknown name \\"val\\" at \'resource.metadata.items[0]\''),
    ('number for a string', 'POST', ZONE + '/instances',
     {'name': 'vm1', 'metadata': {'items': [{'key': 'instance-num', 'value': 3}]}}, 400,
     "Invalid value at 'resource.metadata.items[0].value' (TYPE_STRING), 3"),
    ('string for a bool', 'POST', ZONE + '/instances', {'name': 'vm1', 'canIpForward': 'true'},
     400, "Invalid value at 'resource.canIpForward' (TYPE_BOOL)"),
    ('object for a list', 'POST', ZONE + '/instances', {'name': 'vm1', 'disks': {}}, 400,
     "Invalid value at 'resource.disks'"),
    ('text for an int64', 'POST', ZONE + '/disks', {'name': 'd1', 'sizeGb': 'ten'}, 400,
     "Invalid value at 'resource.sizeGb' (TYPE_INT64)"),
    ('missing body', 'POST', ZONE + '/disks', None, 400,
     "Required field 'diskResource' not specified"),
    ('missing required query parameter', 'POST', ZONE + '/instances/vm1/detachDisk', None, 400,
     "Required field 'deviceName' not specified"),
    ('unknown query parameter', 'GET', ZONE + '/instances?pagetoken=2', None, 400,
     'Unknown name \\"pagetoken\\": Cannot bind query parameter.'),
    ('query value of the wrong type', 'GET', ZONE + '/instances?maxResults=many', None, 400,
     "Invalid value at 'maxResults' (TYPE_UINT32)"),
    ('wrong path: trailing slash', 'GET', P + '/global/networks/', None, 404,
     'was not found on this server'),
    ('wrong path: no such collection', 'GET', P + '/zones/us-east1-b/vms', None, 404,
     'was not found on this server'),
    ('wrong verb', 'PUT', ZONE + '/disks/d1', {'name': 'd1'}, 404,
     'was not found on this server'),
    ('not JSON', 'POST', ZONE + '/disks', '{"name": ', 400, 'Invalid JSON payload received.'),
    ('empty kmsKeyName', 'POST', ZONE + '/disks',
     {'name': 'd1', 'diskEncryptionKey': {'kmsKeyName': ''}}, 400,
     "Invalid value for field 'resource.diskEncryptionKey.kmsKeyName': ''"),
    ('regional disk with a zonal type', 'POST', P + '/regions/us-east1/disks',
     {'name': 'd1', 'type': 'zones/us-east1-b/diskTypes/pd-ssd',
      'replicaZones': ['zones/us-east1-b', 'zones/us-east1-c']}, 400,
     "Invalid value for field 'resource.type'"),
    ('function: unknown member', 'POST', '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'sourceArchive': 'gs://b/o'}, 400,
     'Unknown name \\"sourceArchive\\" at \'function\''),
    ('function: proto field name in the body', 'POST',
     '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'source_archive_url': 'gs://b/o'}, 400,
     'Unknown name \\"source_archive_url\\" at \'function\''),
    ('function: empty duration', 'POST', '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'timeout': ''}, 400,
     "Invalid value at 'function.timeout' (type.googleapis.com/google.protobuf.Duration), "
     '\\"\\"'),
    ('function: duration without its unit', 'POST', '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'timeout': '540'}, 400,
     "duration must end with 's'"),
    ('function: duration of ten fractional digits', 'POST',
     '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'timeout': '1.0000000001s'}, 400,
     "Invalid value at 'function.timeout'"),
    ('function: output-only member', 'POST', '/v1/projects/p1/locations/us-east1/functions',
     {'name': 'projects/p1/locations/us-east1/functions/f', 'status': 'ACTIVE'}, 400,
     'Output-only field \\"status\\" at \'function\''),
    ('output-only member', 'POST', ZONE + '/disks', {'name': 'd1', 'zone': 'zones/us-east1-b'}, 400,
     'Output-only field \\"zone\\" at \'resource\''),
    ('output-only nested member', 'POST', ZONE + '/instances',
     {'name': 'vm1', 'disks': [{'boot': True, 'index': 0}]}, 400,
     'Output-only field \\"index\\" at \'resource.disks[0]\''),
    ('output-only member of a metadata write', 'POST', ZONE + '/instances/vm1/setMetadata',
     {'kind': 'compute#metadata', 'items': []}, 400, 'Output-only field \\"kind\\"'),
    ('link with a leading slash', 'POST', ZONE + '/instances',
     {'name': 'vm1', 'disks': [{'boot': True, 'initializeParams': {
         'sourceImage': '/projects/p1/global/images/i1'}}]}, 400,
     "Invalid value for field 'resource.disks[0].initializeParams.sourceImage': "
     "'/projects/p1/global/images/i1'. The URL is malformed."),
    ('function: call without data', 'POST',
     '/v1/projects/p1/locations/us-east1/functions/f:call', {}, 400,
     "Required field 'data' not specified"),
    ('storage: object name not escaped', 'DELETE', '/storage/v1/b/bk/o/dir/file', None, 404,
     'was not found on this server'),
    ('storage: unknown upload parameter', 'POST',
     '/upload/storage/v1/b/bk/o?uploadType=media&objectName=x', 'data', 400,
     'unknown parameter \\"objectName\\"'),
]


class Fake:
    def __init__(self):
        self.proc = subprocess.Popen(['/usr/bin/python3', os.path.join(HERE, 'compute_server.py')],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.info = json.loads(self.proc.stdout.readline())
        self.ctx = ssl.create_default_context(cafile=self.info['ca'])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)

    def call(self, method, path, body=None):
        conn = http.client.HTTPSConnection('127.0.0.1', self.info['https'], context=self.ctx,
                                           timeout=20)
        text = body if isinstance(body, str) or body is None else json.dumps(body)
        conn.request(method, path, body=text, headers={'Content-Type': 'application/json'})
        r = conn.getresponse()
        out = r.status, r.read().decode('utf-8')
        conn.close()
        return out

    def control(self, method, path, body=None):
        conn = http.client.HTTPConnection('127.0.0.1', self.info['control'], timeout=20)
        conn.request(method, path, body=None if body is None else json.dumps(body))
        r = conn.getresponse()
        out = r.status, r.read().decode('utf-8')
        conn.close()
        return out

    def op_until_done(self, op):
        path = op['selfLink'].replace(gcp_descriptions_link(), '')
        for _ in range(10):
            status, text = self.call('GET', path)
            op = json.loads(text)
            if op['status'] == 'DONE':
                return op
        raise AssertionError('operation never done: %s' % text)


def gcp_descriptions_link():
    return 'https://www.googleapis.com'


class GcpFakeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.assertEqual(self.fake.control('POST', '/reset')[0], 200)

    def test_refusals(self):
        for name, method, path, body, status, words in REFUSALS:
            with self.subTest(name):
                got, text = self.fake.call(method, path, body)
                self.assertEqual(got, status, text)
                self.assertIn(words, text)
                if status == 400:
                    error = json.loads(text)['error']
                    self.assertEqual(error['code'], 400)
                    self.assertEqual(error['status'], 'INVALID_ARGUMENT')
                    self.assertTrue(error['errors'][0]['message'])

    def test_refused_requests_are_recorded(self):
        self.fake.call('GET', P + '/global/networks/')
        _, text = self.fake.control('GET', '/requests')
        self.assertEqual([r['refused'] for r in json.loads(text)], [404])

    def test_good_requests_pass(self):
        status, text = self.fake.call('POST', ZONE + '/disks', {
            'name': 'd1', 'sizeGb': '10', 'type': 'zones/us-east1-b/diskTypes/pd-ssd',
            'labels': {'a': 'b'}, 'diskEncryptionKey': {'kmsKeyName': 'projects/p1/k'}})
        self.assertEqual(status, 200, text)
        self.assertEqual(json.loads(text)['kind'], 'compute#operation')
        status, text = self.fake.call('POST', ZONE + '/instances/vm1/detachDisk?deviceName=d1')
        self.assertEqual(status, 404, text)  # passes the checks; the model has no vm1
        for image in ('projects/p1/global/images/i1', 'global/images/i1',
                      'https://www.googleapis.com/compute/v1/projects/p1/global/images/i1'):
            status, text = self.fake.call('POST', ZONE + '/instances', {
                'name': 'vm-' + str(len(image)), 'disks': [
                    {'boot': True, 'initializeParams': {'sourceImage': image}}]})
            self.assertEqual(status, 200, text)
        # Durations of the description's form, and the JSON names, pass the
        # checks (no function is modelled: "unscripted").
        for timeout in ('540s', '3.5s', '0.000000001s', '-1.5s'):
            status, text = self.fake.call('POST', '/v1/projects/p1/locations/us-east1/functions', {
                'name': 'projects/p1/locations/us-east1/functions/f', 'timeout': timeout,
                'sourceArchiveUrl': 'gs://b/o', 'httpsTrigger': {}})
            self.assertEqual((status, text), (404, 'unscripted'))

    def test_answers_may_carry_output_only_members(self):
        self.fake.control('POST', '/script', {'method': 'GET', 'path': ZONE + '/disks/d9',
                                              'answers': [{'status': 200, 'body': json.dumps(
                                                  {'name': 'd9', 'zone': 'zones/us-east1-b',
                                                   'status': 'READY', 'id': '7'})}]})
        status, text = self.fake.call('GET', ZONE + '/disks/d9')
        self.assertEqual(status, 200, text)

    def test_failed_insert_ends_done_with_errors(self):
        self.fake.control('POST', '/compute/fail', {'kind': 'instances', 'where': 'operation',
                                                    'code': 'QUOTA_EXCEEDED',
                                                    'message': "Quota 'CPUS' exceeded."})
        status, text = self.fake.call('POST', ZONE + '/instances', {'name': 'vm1'})
        self.assertEqual(status, 200, text)
        op = self.fake.op_until_done(json.loads(text))
        self.assertEqual(op['error']['errors'],
                         [{'code': 'QUOTA_EXCEEDED', 'message': "Quota 'CPUS' exceeded."}])
        self.assertEqual(self.fake.call('GET', ZONE + '/instances/vm1')[0], 404)

    def test_failed_disk_ends_failed(self):
        self.fake.control('POST', '/compute/fail', {'kind': 'disks', 'where': 'resource',
                                                    'code': 'RESOURCE_EXHAUSTED',
                                                    'message': 'Zone out of capacity.'})
        self.fake.call('POST', ZONE + '/disks', {'name': 'd1'})
        states = [json.loads(self.fake.call('GET', ZONE + '/disks/d1')[1])['status']
                  for _ in range(3)]
        self.assertEqual(states, ['CREATING', 'FAILED', 'FAILED'])

    def test_listing_pages(self):
        self.fake.control('POST', '/compute/config', {'reads_per_state': 1, 'page_size': 2})
        for n in range(5):
            self.fake.control('POST', '/compute/put', {'path': P + '/regions/us-east1/addresses',
                                                       'item': {'name': 'a%d' % n}})
        names, token, pages = [], None, 0
        while True:
            path = P + '/regions/us-east1/addresses' + ('?pageToken=' + token if token else '')
            page = json.loads(self.fake.call('GET', path)[1])
            pages += 1
            names += [i['name'] for i in page.get('items', [])]
            token = page.get('nextPageToken')
            if not token:
                break
        self.assertEqual((names, pages), (['a0', 'a1', 'a2', 'a3', 'a4'], 3))

    def test_links_carry_the_published_host(self):
        _, text = self.fake.call('POST', ZONE + '/disks', {'name': 'd1'})
        self.assertTrue(json.loads(text)['selfLink'].startswith(
            'https://www.googleapis.com/compute/v1/projects/p1/zones/us-east1-b/operations/'))

    def test_zone_filter_on_region_link(self):
        for zone, region in (('us-east1-b', 'us-east1'), ('us-west1-a', 'us-west1')):
            self.fake.control('POST', '/compute/put', {'path': P + '/zones', 'item': {
                'name': zone, 'region': 'https://www.googleapis.com' + P + '/regions/' + region}})
        flt = 'region eq .*/projects/p1/regions/us-east1'
        import urllib.parse
        page = json.loads(self.fake.call('GET', P + '/zones?filter=' + urllib.parse.quote(flt))[1])
        self.assertEqual([z['name'] for z in page['items']], ['us-east1-b'])

    def test_scripted_answer_must_fit_the_response(self):
        self.fake.control('POST', '/script', {'method': 'GET', 'path': ZONE + '/operations/o1',
                                              'answers': [{'status': 200, 'body': json.dumps(
                                                  {'status': 'DONE', 'errorz': {}})}]})
        status, text = self.fake.call('GET', ZONE + '/operations/o1')
        self.assertEqual(status, 500)
        self.assertIn('Unknown name \\"errorz\\"', text)


if __name__ == '__main__':
    try:
        gcp_descriptions.Descriptions()
    except gcp_descriptions.Unavailable as e:
        print('SKIP: %s' % e)
        sys.exit(77)
    unittest.main()
