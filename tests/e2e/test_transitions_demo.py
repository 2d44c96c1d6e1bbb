#!/usr/bin/env python3
"""Placeholder until written."""
