// Peer: GLFW with OpenGL, swap interval 1, clearing colour and depth each frame.
#include <GLFW/glfw3.h>

#include "peer_common.h"

// Opens a centred, undecorated window with a hidden cursor and clears and swaps it until Escape, a
// close request or a stop signal, then prints the number of swaps.
int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    glfwInit();
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Peer", nullptr, nullptr);
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    glfwSetWindowPos(window, (mode->width - 800) / 2, (mode->height - 600) / 2);
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    // The swap interval and the gl calls act on the current context, so this precedes them. With
    // interval 1 the swap itself paces the loop.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(vsync ? 1 : 0);
    long long frames = 0;
    while (!glfwWindowShouldClose(window) && !peer::stopRequested) {
        glfwPollEvents();
        if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS) {
            break;
        }
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(window);
        ++frames;
    }
    peer::report(frames);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
