@echo off
echo Hello
