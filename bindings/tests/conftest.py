"""Shared settings of the binding tests: where the library and the header are."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))


def pytest_addoption(parser):
    parser.addoption("--library", help="path of libxamoemail.so.1")


@pytest.fixture(scope="session")
def library_path(request):
    path = request.config.getoption("--library") or os.environ.get("XAMOEMAIL_LIBRARY")
    if not path:
        pytest.fail("give --library or XAMOEMAIL_LIBRARY")
    path = os.path.abspath(path)
    os.environ["XAMOEMAIL_LIBRARY"] = path
    return path
