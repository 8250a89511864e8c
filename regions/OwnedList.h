// Freeing of the singly linked lists whose nodes own their successors.
#pragma once

// Frees the nodes from pNext on, one by one, so that a long list cannot
// exhaust the stack through nested destructors.
template <typename Node>
void FreeSuccessors(Node* pNext)
{
    while (pNext != nullptr) {
        Node* pRest = pNext->m_pNext;
        pNext->m_pNext = nullptr;
        delete pNext;
        pNext = pRest;
    }
}
