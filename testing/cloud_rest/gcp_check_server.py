#!/usr/bin/python3
"""The checking GCP fake without the Compute model (compute_server.py).

Requests to Compute, Cloud Functions and Cloud Storage paths are checked
against the published descriptions (gcp_descriptions.py) and refused as the
services refuse them; the rest is cloud_rest_server.py: scripted answers, whose
bodies must fit the method's response message, and 404 "unscripted".
"""
import sys

import compute_server

if __name__ == '__main__':
    compute_server.SERVE_MODEL = False
    sys.exit(compute_server.main())
