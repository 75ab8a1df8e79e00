#pragma once

// One socket descriptor, -1 while there is none.
class FileDescriptor
{
public:
    void set(int descriptor) { m_Sockfd = descriptor; }
    int get() const { return m_Sockfd; }

private:
    int m_Sockfd = -1;
};
